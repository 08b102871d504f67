// The local pages are the client's own: a window goes to one only when the
// client sends it there or one of its local pages does (a link, "Change
// panel…", "Try again"), or when history brings one back. A remote page
// that sends a window (or a frame) there, by a link, a script or a
// redirect, is refused: it would choose the words the client's own page
// shows and the buttons it offers.
#include <iostream>

#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv::shell::gtk {

namespace {

bool is_local_scheme(const char* uri) {
    const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
    return scheme != nullptr && g_str_equal(scheme, kLocalScheme);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const std::optional<Navigation> navigation = navigation_of(decision, type);
    if (!navigation) return FALSE;
    WebKitNavigationAction* action = navigation->action;
    const char* uri = navigation->uri;
    const bool redirect = webkit_navigation_action_is_redirect(action);
    const bool client = !redirect && take_client_load(view, uri);
    if (!is_local_scheme(uri) || client) return FALSE;
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        // Only what an allowed navigation put in the history is there.
        if (!redirect) return FALSE;
        break;
    default:
        break;
    }
    // The page that asks: the one the window shows, a local page only if
    // its address says so (a remote page cannot have such an address).
    if (!redirect && is_local_page_url(shown_document_uri(view))) return FALSE;
    auto* window = static_cast<NativeWindow*>(data);
    std::cerr << "[shell] window `" << window->label << "`: a page's navigation to " << sent_text_in_log(uri) << " refused\n";
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

void attach_navigation_policy(NativeWindow* window) {
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
}

}  // namespace mv::shell::gtk
