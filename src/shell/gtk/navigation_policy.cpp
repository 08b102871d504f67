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

}  // namespace

bool local_pages_decide(NativeWindow& window, WebKitPolicyDecision* decision, const Navigation& navigation) {
    WebKitNavigationAction* action = navigation.action;
    const char* uri = navigation.uri;
    const bool redirect = webkit_navigation_action_is_redirect(action);
    const bool client = !redirect && take_client_load(window, uri);
    if (!is_local_scheme(uri) || client) return false;
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        // Only what an allowed navigation put in the history is there.
        if (!redirect) return false;
        break;
    default:
        break;
    }
    // The page that asks: the one the window shows, a local page only if
    // its address says so (a remote page cannot have such an address).
    if (!redirect && is_local_page_url(shown_document_uri(window))) return false;
    std::cerr << "[shell] window `" << window.label << "`: a page's navigation to " << sent_text_in_log(uri) << " refused\n";
    webkit_policy_decision_ignore(decision);
    return true;
}

}  // namespace mv::shell::gtk
