// Which document a window shows, for the powers the engine gives a page
// outside the bridge (script clipboard, downloads, script dialogs, prints):
// the one the view last committed, noted at its commit. The view's address
// cannot stand for it: while a load is pending it is already the
// destination's, and the engine's events of an earlier load (its end, its
// failure, even its commit) may come after a later load has begun. And the
// client's own loads, told apart from a page's (ClientLoad): from the moment
// the client begins one until it ends, the page it replaces may start no
// navigation or download of its own.
#include <iostream>
#include <optional>
#include <string>

#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv::shell::gtk {

namespace {

const char* or_empty(const char* uri) { return uri != nullptr ? uri : ""; }

// Begins the client's load of uri; again: the same load afresh.
void begin_client_load(NativeWindow& window, const std::string& uri, bool again) {
    // The engine may write the address otherwise ("http://host" as
    // "http://host/"), and its navigation names it so.
    const auto request = platform::ObjectRef<WebKitURIRequest>::adopt(webkit_uri_request_new(uri.c_str()));
    const char* written = webkit_uri_request_get_uri(request.get());
    ClientLoad& load = window.view_state->client_load;
    if (again) {
        load.ask_again(written != nullptr ? written : uri);
    } else {
        load.ask(uri, written != nullptr ? written : uri);
    }
    webkit_web_view_load_request(window.view, request.get());
}

}  // namespace

void document_load_changed(NativeWindow& window, WebKitLoadEvent event) {
    ViewState& state = *window.view_state;
    if (event == WEBKIT_LOAD_STARTED) {
        state.client_load.started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        state.shown_document = state.client_load.committed() ? or_empty(webkit_web_view_get_uri(window.view)) : "";
    } else if (event == WEBKIT_LOAD_REDIRECTED) {
        // Where the client's load fails, if it does.
        state.client_load.redirected(or_empty(webkit_web_view_get_uri(window.view)));
    }
    // The end of a load may be the earlier page's, after the client's has
    // started.
}

void document_load_failed(NativeWindow& window, const char* failing_uri, const GError* error) {
    // The engine cancels the client's load for the page it replaces, which
    // asks to go elsewhere next: the client's load is still to be shown.
    // A page's navigation that begins while the engine still weighs the
    // client's response ends that load as interrupted instead.
    const bool cut_short =
        error != nullptr &&
        (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
    window.view_state->client_load.failed(or_empty(failing_uri), cut_short);
}

bool document_decide(NativeWindow& window, WebKitPolicyDecision* decision, const Navigation& navigation) {
    ClientLoad& load = window.view_state->client_load;
    const ClientLoad::Verdict verdict =
        load.decide(or_empty(navigation.uri), webkit_navigation_action_is_redirect(navigation.action));
    if (verdict == ClientLoad::Verdict::go_on) return false;
    if (load.first_refusal()) {
        std::cerr << "[shell] window `" << window.label << "`: a page's navigation to "
                  << sent_text_in_log(or_empty(navigation.uri)) << " refused while the client loads "
                  << sent_text_in_log(load.uri()) << '\n';
    }
    webkit_policy_decision_ignore(decision);
    if (verdict == ClientLoad::Verdict::refuse_renew) {
        // The engine has dropped the client's load already when the page it
        // replaces asks to go elsewhere, and would again at the page's next
        // try: that page ends here, and the client's load begins afresh in
        // a new web process.
        webkit_web_view_terminate_web_process(window.view);
        begin_client_load(window, load.uri(), true);
    }
    return true;
}

void document_process_ended(NativeWindow& window, WebKitWebProcessTerminationReason why) {
    // The client ends a process only to load a page of its own next.
    if (why == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Nothing of the ended process loads any more; what the client loads
    // next starts afresh.
    window.view_state->client_load.ended();
    window.view_state->shown_document.clear();
}

void document_stayed(NativeWindow& window) { window.view_state->client_load.declined(); }

const std::string& shown_document_uri(const NativeWindow& window) { return window.view_state->shown_document; }

void load_page(NativeWindow& window, const std::string& uri) { begin_client_load(window, uri, false); }

bool take_client_load(NativeWindow& window, const char* uri) {
    return window.view_state->client_load.take(or_empty(uri));
}

bool is_client_load_navigation(const NativeWindow& window, const Navigation& navigation) {
    return window.view_state->client_load.is_decided_navigation(
        or_empty(navigation.uri), webkit_navigation_action_is_redirect(navigation.action));
}

bool shown_document_has_rights(NativeWindow* window, std::string_view key) {
    return check_access(window->shell->authority(), key, window->label, shown_document_uri(*window)).has_value();
}

std::optional<Navigation> navigation_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return std::nullopt;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return Navigation{action, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))};
}

}  // namespace mv::shell::gtk
