// The local pages, served on our own scheme: mirovane://localhost/<page>.
#include <cstring>
#include <optional>

#include "permissions/local_pages.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime_type,
             std::string body) {
    auto* bytes = new std::string(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
    // The stream borrows the text; free it with the stream.
    g_object_set_data_full(G_OBJECT(stream), "mv-body", bytes, [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve_local_page(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (uri == nullptr || !is_local_page_url(uri) || path == nullptr) {
        respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
        return;
    }
    std::optional<permissions::LocalPage> page = permissions::lookup_local_page(path);
    if (!page) {
        respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
        return;
    }
    std::string mime = page->mime_type.empty() ? "application/octet-stream" : page->mime_type;
    if (mime.starts_with("text/") && mime.find("charset") == std::string::npos) mime += "; charset=utf-8";
    respond(request, 200, "OK", mime, std::move(page->content));
}

}  // namespace

void register_local_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kLocalScheme, serve_local_page, nullptr, nullptr);
}

bool is_local_page_url(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const bool local = g_ascii_strcasecmp(g_uri_get_scheme(uri), kLocalScheme) == 0 &&
                       g_uri_get_host(uri) != nullptr && g_ascii_strcasecmp(g_uri_get_host(uri), "localhost") == 0 &&
                       g_uri_get_port(uri) == -1;
    g_uri_unref(uri);
    return local;
}

bool same_origin(const std::string& a, const std::string& b) {
    GUri* first = g_uri_parse(a.c_str(), G_URI_FLAGS_NONE, nullptr);
    GUri* second = g_uri_parse(b.c_str(), G_URI_FLAGS_NONE, nullptr);
    auto effective_port = [](GUri* uri) {
        int port = g_uri_get_port(uri);
        if (port != -1) return port;
        const char* scheme = g_uri_get_scheme(uri);
        if (g_ascii_strcasecmp(scheme, "http") == 0) return 80;
        if (g_ascii_strcasecmp(scheme, "https") == 0) return 443;
        return -1;
    };
    bool same = false;
    if (first != nullptr && second != nullptr) {
        const char* host_a = g_uri_get_host(first);
        const char* host_b = g_uri_get_host(second);
        same = g_ascii_strcasecmp(g_uri_get_scheme(first), g_uri_get_scheme(second)) == 0 &&
               (host_a == nullptr) == (host_b == nullptr) &&
               (host_a == nullptr || g_ascii_strcasecmp(host_a, host_b) == 0) &&
               effective_port(first) == effective_port(second);
    }
    if (first != nullptr) g_uri_unref(first);
    if (second != nullptr) g_uri_unref(second);
    return same;
}

}  // namespace mv::shell::gtk
