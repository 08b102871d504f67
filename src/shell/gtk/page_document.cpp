// Which document a window shows, for the powers the engine gives a page
// outside the bridge (script clipboard, downloads, script dialogs, prints):
// the one the view last committed, noted at its commit. The view's address
// cannot stand for it: while a load is pending it is already the
// destination's, and the engine's events of an earlier load (its end, its
// failure, even its commit) may come after a later load has begun. And the
// client's own loads, told apart from a page's: from the moment the client
// begins one until it commits or fails, the page it replaces may start no
// navigation or download of its own, each of which would cancel the
// client's load (a page could keep the error page away for ever).
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kDocumentKey = "mv-page-document";

// How far the client's own last load has come.
enum class ClientLoad {
    none,     // no load of the client's is pending
    asked,    // begun; the engine has not yet asked whether to go there
    decided,  // the engine has asked; its start is still to come
    started,  // started: the view's next commit or failure is this load's
};

struct PageDocument {
    // The address of the document the view last committed; empty before
    // the first, and when an earlier load committed after the client had
    // begun its own (its address is then not known: it is judged as no
    // document).
    std::string shown;
    ClientLoad client = ClientLoad::none;
    // The client's load as it was asked for and as the engine writes it.
    std::string client_uri;
    std::string client_engine_uri;
    // Until the engine has asked about it, for take_client_load.
    bool client_unclaimed = false;
    // Whether a page's navigation has been refused during this load (said
    // once).
    bool refusal_said = false;
};

PageDocument& document_of(WebKitWebView* view) {
    auto* document = static_cast<PageDocument*>(g_object_get_data(G_OBJECT(view), kDocumentKey));
    if (document == nullptr) {
        auto owned = std::make_unique<PageDocument>();
        document = owned.get();
        g_object_set_data_full(G_OBJECT(view), kDocumentKey, platform::give_to_glib(std::move(owned)),
                               platform::destroy_glib_data<PageDocument>);
    }
    return *document;
}

const char* view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

bool is_client_uri(const PageDocument& document, const char* uri) {
    return uri != nullptr && (document.client_uri == uri || document.client_engine_uri == uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    PageDocument& document = document_of(view);
    if (event == WEBKIT_LOAD_STARTED) {
        if (document.client == ClientLoad::decided) document.client = ClientLoad::started;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // Before the client's load has started, a commit is an earlier
        // load's, and the view's address already names the client's.
        const bool earlier = document.client == ClientLoad::asked || document.client == ClientLoad::decided;
        document.shown = earlier ? std::string() : view_uri(view);
        if (document.client == ClientLoad::started) document.client = ClientLoad::none;
    } else if (event == WEBKIT_LOAD_REDIRECTED && document.client == ClientLoad::started) {
        // Where the client's load fails, if it does.
        document.client_engine_uri = view_uri(view);
    }
    // The end of a load may be the earlier page's, after the client's has
    // started.
}

void begin_client_load(WebKitWebView* view, PageDocument& document) {
    document.client = ClientLoad::asked;
    document.client_unclaimed = true;
    // The engine may write the address otherwise ("http://host" as
    // "http://host/"), and its navigation names it so.
    const auto request =
        platform::ObjectRef<WebKitURIRequest>::adopt(webkit_uri_request_new(document.client_uri.c_str()));
    const char* written = webkit_uri_request_get_uri(request.get());
    document.client_engine_uri = written != nullptr ? written : document.client_uri;
    webkit_web_view_load_request(view, request.get());
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
    // A failure may be the earlier page's, which the client's load cancels,
    // even after the client's has started: the client's names its address.
    // Once the client has begun its load again, the one before is no more.
    PageDocument& document = document_of(view);
    if (document.client == ClientLoad::asked || !is_client_uri(document, failing_uri)) return FALSE;
    // The engine cancels the client's load for the page it replaces, which
    // asks to go elsewhere next: the client's load is still to be shown.
    // A page's navigation that begins while the engine still weighs the
    // client's response ends that load as interrupted instead.
    const bool cut_short =
        error != nullptr &&
        (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
    document.client = cut_short ? ClientLoad::decided : ClientLoad::none;
    return FALSE;
}

// Comes before every other check of a navigation.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const std::optional<Navigation> navigation = navigation_of(decision, type);
    if (!navigation) return FALSE;
    PageDocument& document = document_of(view);
    const bool redirect = webkit_navigation_action_is_redirect(navigation->action);
    switch (document.client) {
    case ClientLoad::none:
        return FALSE;
    case ClientLoad::asked:
        if (!redirect && is_client_uri(document, navigation->uri)) {
            document.client = ClientLoad::decided;
            return FALSE;
        }
        break;
    case ClientLoad::decided:
        break;
    case ClientLoad::started:
        // Only the client's load goes on, to where its server sends it.
        if (redirect) return FALSE;
        break;
    }
    auto* window = static_cast<NativeWindow*>(data);
    if (!std::exchange(document.refusal_said, true)) {
        std::cerr << "[shell] window `" << window->label << "`: a page's navigation to "
                  << (navigation->uri != nullptr ? navigation->uri : "") << " refused while the client loads "
                  << document.client_uri << '\n';
    }
    webkit_policy_decision_ignore(decision);
    if (document.client != ClientLoad::asked) {
        // The engine has dropped the client's load already when the page it
        // replaces asks to go elsewhere, and would again at the page's next
        // try: that page ends here, and the client's load begins afresh in
        // a new web process.
        webkit_web_view_terminate_web_process(view);
        begin_client_load(view, document);
    }
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason why, gpointer) {
    // The client ends a process only to load a page of its own next.
    if (why == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Nothing of the ended process loads any more; what the client loads
    // next starts afresh.
    PageDocument& document = document_of(view);
    document.client = ClientLoad::none;
    document.shown.clear();
}

}  // namespace

std::string shown_document_uri(WebKitWebView* view) { return document_of(view).shown; }

void load_page(WebKitWebView* view, const std::string& uri) {
    PageDocument& document = document_of(view);
    document.client_uri = uri;
    document.refusal_said = false;
    begin_client_load(view, document);
}

bool take_client_load(WebKitWebView* view, const char* uri) {
    PageDocument& document = document_of(view);
    if (!document.client_unclaimed || !is_client_uri(document, uri)) return false;
    document.client_unclaimed = false;
    return true;
}

bool is_client_load_navigation(WebKitWebView* view, const Navigation& navigation) {
    const PageDocument& document = document_of(view);
    return document.client == ClientLoad::decided && !webkit_navigation_action_is_redirect(navigation.action) &&
           is_client_uri(document, navigation.uri);
}

bool shown_document_has_rights(NativeWindow* window, std::string_view key) {
    return check_access(window->shell->authority(), key, window->label, shown_document_uri(window->view)).has_value();
}

void attach_page_document(NativeWindow* window) {
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
    g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
    g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
}

std::optional<Navigation> navigation_of(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return std::nullopt;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return Navigation{action, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))};
}

}  // namespace mv::shell::gtk
