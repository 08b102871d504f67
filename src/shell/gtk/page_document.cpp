// Which document a window shows, for the powers the engine gives a page
// outside the bridge (script clipboard, downloads, script dialogs): the view's
// address, except while a load has begun and not yet committed, when the
// address is already the destination's but the page that acts is still the
// one before. And the client's own loads, told apart from a page's.
#include <string>

#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

// The address of the document shown while a load is pending.
constexpr const char* kLeavingKey = "mv-leaving-document";
// The address of the last load the client itself began, until the engine
// has asked whether to go there.
constexpr const char* kClientLoadKey = "mv-client-load";

const char* view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

void note_leaving(WebKitWebView* view, const char* uri) {
    g_object_set_data_full(G_OBJECT(view), kLeavingKey, g_strdup(uri), g_free);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED) {
        // A load the client began has noted the page it leaves already.
        if (g_object_get_data(G_OBJECT(view), kLeavingKey) == nullptr) note_leaving(view, view_uri(view));
    } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
        g_object_set_data(G_OBJECT(view), kLeavingKey, nullptr);
    }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, gpointer) {
    // A load that failed before it committed leaves the page where it was.
    g_object_set_data(G_OBJECT(view), kLeavingKey, nullptr);
    return FALSE;
}

}  // namespace

std::string shown_document_uri(WebKitWebView* view) {
    if (const auto* leaving = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLeavingKey))) {
        return leaving;
    }
    return view_uri(view);
}

void load_page(WebKitWebView* view, const std::string& uri) {
    if (g_object_get_data(G_OBJECT(view), kLeavingKey) == nullptr) note_leaving(view, view_uri(view));
    g_object_set_data_full(G_OBJECT(view), kClientLoadKey, g_strdup(uri.c_str()), g_free);
    webkit_web_view_load_uri(view, uri.c_str());
}

bool take_client_load(WebKitWebView* view, const char* uri) {
    const auto* asked = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kClientLoadKey));
    if (asked == nullptr || uri == nullptr || !g_str_equal(asked, uri)) return false;
    g_object_set_data(G_OBJECT(view), kClientLoadKey, nullptr);
    return true;
}

bool shown_document_has_rights(NativeWindow* window, std::string_view key) {
    return check_access(window->shell->authority(), key, window->label, shown_document_uri(window->view)).has_value();
}

void attach_page_document(NativeWindow* window) {
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
    g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window);
}

std::optional<Navigation> navigation_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return std::nullopt;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return Navigation{action, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))};
}

}  // namespace mv::shell::gtk
