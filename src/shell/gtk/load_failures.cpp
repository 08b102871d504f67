// A panel page that a window cannot load (no answer, an unknown host, a
// refused certificate) is replaced by the local error page, which names the
// address and the reason and offers to try again or to change the panel.
// An HTTP error status is not a failure here: the panel's own page shows it.
// Cancelled loads (another navigation began) and loads a policy decision
// turned away (a download, a dropped file) are not failures either.
// A web process that ends leaves its window with a dead picture: the error
// page takes its place, and loading anything starts a new web process.
#include <string>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

// The reasons pages/error.js puts into words.
constexpr const char* kNoAnswer = "no-answer";
constexpr const char* kUnknownHost = "unknown-host";
constexpr const char* kCertificate = "certificate";
constexpr const char* kSecureConnection = "secure-connection";
constexpr const char* kOther = "other";
constexpr const char* kStopped = "stopped";

bool is_panel_address(const char* uri) {
    if (uri == nullptr) return false;
    const char* scheme = g_uri_peek_scheme(uri);
    return scheme != nullptr && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"));
}

// The reason error.js shows for a failed load; nullptr when the load did not
// fail for a network reason.
const char* reason_of(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return nullptr;
        return error->code == WEBKIT_NETWORK_ERROR_TRANSPORT ? kNoAnswer : kOther;
    }
    if (error->domain == WEBKIT_POLICY_ERROR) {
        // A port browsers refuse to talk to is a dead end like an unreachable
        // panel; every other policy error is a decision, not a failure.
        return error->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT ? kOther : nullptr;
    }
    if (error->domain == WEBKIT_PLUGIN_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) return nullptr;
    if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_CANCELLED ? nullptr : kNoAnswer;
    if (error->domain == G_RESOLVER_ERROR) return kUnknownHost;
    if (error->domain == G_TLS_ERROR) return kSecureConnection;
    return kOther;
}

// "it has expired; it was issued for another address": error.js puts it after
// "The certificate of <address> was refused: ".
std::string certificate_problems(GTlsCertificateFlags flags) {
    static constexpr struct {
        GTlsCertificateFlags flag;
        const char* words;
    } kProblems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is not signed by a trusted authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "it was issued for another address"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "it was revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "it uses an insecure algorithm"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
    };
    std::string text;
    for (const auto& problem : kProblems) {
        if ((flags & problem.flag) == 0) continue;
        if (!text.empty()) text += "; ";
        text += problem.words;
    }
    return text;
}

std::string query_value(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

void show_error_page(NativeWindow* window, const char* failing_uri, const char* reason, const std::string& detail) {
    std::string page = window->shell->local_page_url("error.html");
    page += "?reason=";
    page += reason;
    page += "&url=" + query_value(failing_uri);
    if (!detail.empty()) page += "&detail=" + query_value(detail);
    webkit_web_view_load_uri(window->view, page.c_str());
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    if (!is_panel_address(failing_uri) || error == nullptr) return FALSE;
    const char* reason = reason_of(error);
    if (reason == nullptr) return FALSE;
    const char* detail = error->message != nullptr ? error->message : "";
    show_error_page(static_cast<NativeWindow*>(data), failing_uri, reason, detail);
    return TRUE;
}

// Certificate errors come here only when certificates are checked (Strict
// TLS); otherwise the policy lets every certificate through.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                        GTlsCertificateFlags problems, gpointer data) {
    if (!is_panel_address(failing_uri)) return FALSE;
    show_error_page(static_cast<NativeWindow*>(data), failing_uri, kCertificate, certificate_problems(problems));
    return TRUE;
}

bool is_error_page(const char* uri, const std::string& error_page) {
    return uri != nullptr && g_str_has_prefix(uri, error_page.c_str()) &&
           (uri[error_page.size()] == '\0' || uri[error_page.size()] == '?');
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason why, gpointer data) {
    // Only the client ends a web process on purpose, and it never does so
    // without loading a page next.
    if (why == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* window = static_cast<NativeWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::string page = uri != nullptr ? uri : "";
    std::string detail = why == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than allowed" : "";
    // After the signal has been handled: the window may go meanwhile.
    GtkShellImpl* shell = window->shell;
    (void)shell->post([shell, label = window->label, page = std::move(page), detail = std::move(detail)] {
        NativeWindow* still = shell->find_window(label);
        if (still == nullptr) return;
        // The error page itself is only shown again.
        if (is_error_page(page.c_str(), shell->local_page_url("error.html"))) {
            webkit_web_view_load_uri(still->view, page.c_str());
            return;
        }
        show_error_page(still, page.c_str(), kStopped, detail);
    });
}

}  // namespace

void attach_load_failures(NativeWindow* window) {
    g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window);
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
    g_signal_connect(window->view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), window);
}

}  // namespace mv::shell::gtk
