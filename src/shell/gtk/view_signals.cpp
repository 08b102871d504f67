// The engine's signals of one view, each with one handler: what happens at a
// load's start, redirect, commit or end, at a failure, at a policy question
// and when the web process ends reads from top to bottom here, and the order
// of the concerns is the one written, not that of their connections.
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    NativeWindow& window = *static_cast<NativeWindow*>(data);
    // First: which document the view shows, as every later step judges it.
    document_load_changed(window, event);
    // The listeners belonged to the document a commit replaces.
    if (event == WEBKIT_LOAD_COMMITTED) window.shell->listeners().clear(window.label);
    clipboard_load_changed(window, event);
    if (event == WEBKIT_LOAD_COMMITTED) bridge_document_committed(window);
    failures_load_changed(window, event);
    panel_origin_load_changed(window, event);
    outside_frames_load_changed(window, event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    NativeWindow& window = *static_cast<NativeWindow*>(data);
    document_load_failed(window, failing_uri, error);
    clipboard_load_failed(window);
    // Last: it may begin the client's load of the error page.
    return failures_load_failed(window, failing_uri, error) ? TRUE : FALSE;
}

// No webview ever shows a local file (a dropped file:// included), and pages
// cannot open windows of their own outside the shell's commands.
bool refuse_files_and_new_windows(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  const std::optional<Navigation>& navigation) {
    const bool refused = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         (navigation && navigation->uri != nullptr &&
                          g_ascii_strncasecmp(navigation->uri, "file:", 5) == 0);
    if (refused) webkit_policy_decision_ignore(decision);
    return refused;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    NativeWindow& window = *static_cast<NativeWindow*>(data);
    const std::optional<Navigation> navigation = navigation_of(decision, type);
    // The client's own load before every other check: a page's navigation
    // that would cancel it is refused.
    if (navigation && document_decide(window, decision, *navigation)) return TRUE;
    if (refuse_files_and_new_windows(decision, type, navigation)) return TRUE;
    if (navigation && local_pages_decide(window, decision, *navigation)) return TRUE;
    if (navigation) panel_origin_decide(window, *navigation);
    // After every check that may refuse a navigation: one refused brings
    // nothing into the page.
    outside_frames_decide(window, decision, type);
    return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason why, gpointer data) {
    NativeWindow& window = *static_cast<NativeWindow*>(data);
    document_process_ended(window, why);
    bridge_process_ended(window);
    // Last: it may begin the client's load of the error page.
    failures_process_ended(window, why);
}

}  // namespace

ViewHandle::ViewHandle(const NativeWindow& window) : shell(window.shell), label(window.label), view(window.view) {}

NativeWindow* ViewHandle::find() const {
    NativeWindow* window = shell->find_window(label);
    return window != nullptr && window->view == view ? window : nullptr;
}

void connect_view_signals(NativeWindow* window) {
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
    g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
}

}  // namespace mv::shell::gtk
