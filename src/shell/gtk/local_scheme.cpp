// The local pages, served on our own scheme: mirovane://localhost/<page>.
#include <cstring>
#include <memory>
#include <optional>

#include "permissions/local_pages.hpp"
#include "platform/gtk/callback_data.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

// Answers the request with the whole body in one stream; the stream's length is the body's size,
// so an empty body gives a response of length 0.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& mime_type,
             std::string body) {
    // The text goes onto the heap so that bytes.data() stays where it is when the pointer is later
    // handed to glib; moving the unique_ptr does not move the string.
    auto owned = std::make_unique<std::string>(std::move(body));
    const std::string& bytes = *owned;
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), [](gpointer) {});
    // The stream borrows the text; free it with the stream.
    g_object_set_data_full(G_OBJECT(stream), "mv-body", platform::give_to_glib(std::move(owned)),
                           platform::destroy_glib_data<std::string>);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// Any request that is not for the local host or that names no known page gets the same plain-text
// 404.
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
    // A page without a type is served as raw bytes; a text type with no charset gets UTF-8, so
    // "text/html" becomes "text/html; charset=utf-8", while "text/css; charset=latin1" stays as it
    // is.
    std::string mime = page->mime_type.empty() ? "application/octet-stream" : page->mime_type;
    if (mime.starts_with("text/") && mime.find("charset") == std::string::npos) mime += "; charset=utf-8";
    respond(request, 200, "OK", mime, std::move(page->content));
}

}  // namespace

void register_local_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kLocalScheme, serve_local_page, nullptr, nullptr);
}

bool is_local_page_url(const std::string& url) {
    g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), kLocalScheme) == 0 && g_uri_get_host(uri) != nullptr &&
           g_ascii_strcasecmp(g_uri_get_host(uri), "localhost") == 0 && g_uri_get_port(uri) == -1;
}

}  // namespace mv::shell::gtk
