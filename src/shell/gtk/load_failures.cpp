// A panel page that a window cannot load (no answer, an unknown host, a
// refused certificate) is replaced by the local error page, which names the
// address and the reason and offers to try again or to change the panel.
// An HTTP error status is not a failure here: the panel's own page shows it,
// unless it has nothing to show (a server that is no panel answering with an
// empty error), which gives the error page with the status; a login asked
// for and not given (the login dialog declined, Escape included) is named
// as such.
// Cancelled loads (another navigation began) and loads a policy decision
// turned away (a download, a dropped file) are not failures either.
// A web process that ends leaves its window with a dead picture: the error
// page takes its place, and loading anything starts a new web process.
// A panel page that has not begun to arrive within a bound (a panel that
// accepts and never answers, an address whose packets are dropped) gives
// the error page too; until a panel page arrives the window shows the local
// pages' background rather than white. While the engine waits on the person
// (a login dialog, a page's own dialog) that bound does not run: the panel
// has answered, and the person takes the time they need.
#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include <libsoup/soup.h>

#include "platform/environment.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/error_page.hpp"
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
constexpr const char* kTimedOut = "timeout";
constexpr const char* kEmptyError = "http-status";
constexpr const char* kEmptyPage = "empty-page";
constexpr const char* kLoginNotGiven = "login";

// How long a panel page may take to begin arriving; the environment
// variable shortens it for tests.
constexpr unsigned kAnswerBoundSeconds = 20;
constexpr const char* kAnswerBoundVariable = "MIROVANE_PAGE_TIMEOUT_SECONDS";

unsigned answer_bound_seconds() {
    static const unsigned bound = [] {
        const std::string text = platform::env_get(kAnswerBoundVariable).value_or("");
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc{} && end == text.data() + text.size() && value > 0 && value <= 3600
                   ? value
                   : kAnswerBoundSeconds;
    }();
    return bound;
}

// The local pages' background (pages/common.css --bg), shown before a panel page
// has painted anything.
constexpr GdkRGBA kLocalBackground{13.0 / 255, 17.0 / 255, 23.0 / 255, 1.0};
constexpr GdkRGBA kPageBackground{1.0, 1.0, 1.0, 1.0};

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

void show_error_page(NativeWindow* window, const char* failing_uri, const char* reason, const std::string& detail) {
    const std::string page =
        error_page_url(window->shell->local_page_url("error.html"), reason, failing_uri, detail);
    load_page(*window, page);
}

// Certificate errors come here only when certificates are checked (Strict
// TLS); otherwise the policy lets every certificate through.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                        GTlsCertificateFlags problems, gpointer data) {
    if (!is_panel_address(failing_uri)) return FALSE;
    show_error_page(static_cast<NativeWindow*>(data), failing_uri, kCertificate, certificate_problems(problems));
    return TRUE;
}

void stop_answer_wait(ViewState& state) {
    state.answer_timer.reset();
    state.answer_put_off = false;
}

void show_timed_out(NativeWindow* window, const char* uri) {
    show_error_page(window, uri, kTimedOut, "no answer within " + std::to_string(answer_bound_seconds()) + " seconds");
}

gboolean on_answer_bound(gpointer data) {
    // The wait for one page, owned by its timeout source, which the view's
    // state removes when it goes.
    NativeWindow* window = static_cast<const ViewHandle*>(data)->find();
    if (window == nullptr) return G_SOURCE_REMOVE;
    // The source ends here; the view's note of it must not remove it again.
    window->view_state->answer_timer.forget();
    // A load that failed or was turned away has ended already.
    if (!webkit_web_view_is_loading(window->view) || window->view_state->user_waits > 0) return G_SOURCE_REMOVE;
    // A load the client asked for shows its address at once; one that a page
    // began keeps the page's own address until it commits.
    const char* uri = webkit_web_view_get_uri(window->view);
    const bool asked_by_page = uri != nullptr && window->view_state->address_after_commit == uri;
    if (!asked_by_page) {
        if (is_panel_address(uri)) show_timed_out(window, uri);
    } else {
        // "Try again" has waited in vain.
        const std::optional<std::string> failed =
            error_page_failing_url(uri, window->shell->local_page_url("error.html"));
        if (failed && is_panel_address(failed->c_str())) show_timed_out(window, failed->c_str());
    }
    // A panel page's own navigation that hangs leaves that page in view and
    // working.
    return G_SOURCE_REMOVE;
}

void start_answer_wait(NativeWindow* window) {
    ViewState& state = *window->view_state;
    if (state.user_waits > 0) {
        state.answer_timer.reset();
        state.answer_put_off = true;
        return;
    }
    state.answer_put_off = false;
    // Replacing the note removes an earlier wait; the view's end removes this one.
    state.answer_timer.reset(g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, answer_bound_seconds(), on_answer_bound,
                                                        platform::give_to_glib(std::make_unique<ViewHandle>(*window)),
                                                        platform::destroy_glib_data<ViewHandle>));
}

// A panel page that answered an HTTP error, or success, with an empty body:
// a blank window either way.
void check_empty_error(NativeWindow* window) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(window->view);
    if (resource == nullptr) return;
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    const char* uri = webkit_web_resource_get_uri(resource);
    if (response == nullptr || !is_panel_address(uri)) return;
    const guint code = webkit_uri_response_get_status_code(response);
    if (code < 200 || (code >= 300 && code < 400)) return;
    struct Check {
        ViewHandle shown;
        std::string uri;
        guint status;
    };
    auto check = std::make_unique<Check>(ViewHandle(*window), uri,
                                         webkit_uri_response_get_status_code(response));
    webkit_web_resource_get_data(
        resource, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Check> check = platform::take_from_glib<Check>(data);
            gsize length = 0;
            g_autofree guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
            if (bytes == nullptr) return;
            // Blank text is nothing to show either (the data of an empty
            // body ends in a NUL).
            const bool blank = std::all_of(bytes, bytes + length, [](guchar c) {
                return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
            });
            if (!blank) return;
            NativeWindow* window = check->shown.find();
            // Only while the window still shows that answer.
            if (window == nullptr || webkit_web_view_get_main_resource(window->view) != WEBKIT_WEB_RESOURCE(source)) {
                return;
            }
            std::string status = "HTTP status " + std::to_string(check->status);
            const char* phrase = soup_status_get_phrase(check->status);
            if (phrase != nullptr && *phrase != '\0') status += std::string(" ") + phrase;
            // A login asked for and not given (the login dialog cancelled) is
            // no sign that the address is not a panel's.
            const bool login = check->status == 401 || check->status == 407;
            show_error_page(window, check->uri.c_str(),
                            login ? kLoginNotGiven : (check->status >= 400 ? kEmptyError : kEmptyPage), status);
        },
        platform::give_to_glib(std::move(check)));
}

constexpr const char* kLoginWaitKey = "mv-login-wait";

// The login dialog has gone: its request no longer waits on the person.
void end_login_wait(WebKitAuthenticationRequest* request, const ViewHandle& shown) {
    g_object_set_data(G_OBJECT(request), kLoginWaitKey, nullptr);
    NativeWindow* window = shown.find();
    if (window != nullptr && window->view_state->login_request.get() == request) {
        window->view_state->login_request.reset();
    }
}

void on_login_given(WebKitAuthenticationRequest* request, WebKitCredential*, gpointer shown) {
    end_login_wait(request, *static_cast<const ViewHandle*>(shown));
}

void on_login_cancelled(WebKitAuthenticationRequest* request, gpointer shown) {
    end_login_wait(request, *static_cast<const ViewHandle*>(shown));
}

void connect_login_end(WebKitAuthenticationRequest* request, const char* signal, GCallback handler,
                       const NativeWindow& window) {
    g_signal_connect_data(request, signal, handler, platform::give_to_glib(std::make_unique<ViewHandle>(window)),
                          platform::destroy_closure_data<ViewHandle>, G_CONNECT_DEFAULT);
}

// The engine's login dialog for a page behind HTTP authentication: it waits
// on the person until they log in or cancel (or the request goes).
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    g_object_set_data_full(G_OBJECT(request), kLoginWaitKey,
                           platform::give_to_glib(std::make_unique<UserWait>(window)),
                           platform::destroy_glib_data<UserWait>);
    window->view_state->login_request = platform::ObjectRef<WebKitAuthenticationRequest>::hold(request);
    connect_login_end(request, "authenticated", G_CALLBACK(on_login_given), *window);
    connect_login_end(request, "cancelled", G_CALLBACK(on_login_cancelled), *window);
    // The engine's own dialog asks.
    return FALSE;
}

// The engine's login dialog: a child of the view of its own, which keeps
// every click and key from the page while it is there.
GtkWidget* engine_login_dialog(WebKitWebView* view) {
    GtkWidget* found = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(view),
        [](GtkWidget* child, gpointer data) {
            if (g_str_equal(G_OBJECT_TYPE_NAME(child), "WebKitAuthenticationDialog")) {
                *static_cast<GtkWidget**>(data) = child;
            }
        },
        &found);
    return found;
}

// Escape declines the login dialog, as it closes every other dialog, and
// does what the dialog's Cancel does: goes on without a login (the panel's
// answer then shows) and takes the dialog away, so that the window takes
// input again at once.
gboolean on_key_press(GtkWidget* toplevel, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    auto* window = static_cast<NativeWindow*>(data);
    WebKitWebView* view = window->view;
    WebKitAuthenticationRequest* shown = window->view_state->login_request.get();
    if (shown == nullptr) return FALSE;
    // Answering drops the view's reference to the request: hold it meanwhile.
    const auto request = platform::ObjectRef<WebKitAuthenticationRequest>::hold(shown);
    webkit_authentication_request_authenticate(request.get(), nullptr);
    if (GtkWidget* dialog = engine_login_dialog(view)) gtk_widget_destroy(dialog);
    // The keyboard was in the dialog: it goes back to the page.
    if (gtk_window_get_focus(GTK_WINDOW(toplevel)) == nullptr) gtk_widget_grab_focus(GTK_WIDGET(view));
    return TRUE;
}

}  // namespace

UserWait::UserWait(NativeWindow* window) : view_(*window) {
    ViewState& state = *window->view_state;
    ++state.user_waits;
    if (state.answer_timer.active()) {
        state.answer_timer.reset();
        state.answer_put_off = true;
    }
}

UserWait::~UserWait() {
    // A view that has gone, or given its place to another, waits no more.
    NativeWindow* window = view_.find();
    if (window == nullptr) return;
    ViewState& state = *window->view_state;
    state.user_waits = std::max(state.user_waits - 1, 0);
    if (state.user_waits > 0 || !state.answer_put_off) return;
    state.answer_put_off = false;
    if (webkit_web_view_is_loading(window->view)) start_answer_wait(window);
}

void failures_load_changed(NativeWindow& window, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_FINISHED) {
        check_empty_error(&window);
    } else if (event == WEBKIT_LOAD_STARTED) {
        start_answer_wait(&window);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        stop_answer_wait(*window.view_state);
        // The view's address follows the signal: read it after.
        (void)window.shell->post([shown = ViewHandle(window)] {
            NativeWindow* window = shown.find();
            if (window == nullptr) return;
            const char* uri = webkit_web_view_get_uri(window->view);
            window->view_state->address_after_commit = uri != nullptr ? uri : "";
            // A panel page without a background of its own is on white, as
            // in a browser.
            webkit_web_view_set_background_color(
                window->view, is_panel_address(uri) ? &kPageBackground : &kLocalBackground);
        });
    }
}

// Every failed load is handled here: the engine's own error document would
// stand at the address that failed, whatever the address (a local page's
// included). A failure of a local page itself is not shown again as one.
bool failures_load_failed(NativeWindow& window, const char* failing_uri, const GError* error) {
    const char* reason = error != nullptr ? reason_of(error) : nullptr;
    if (reason == nullptr || failing_uri == nullptr || is_local_page_url(failing_uri)) return true;
    const char* detail = error->message != nullptr ? error->message : "";
    show_error_page(&window, failing_uri, reason, detail);
    return true;
}

void failures_process_ended(NativeWindow& window, WebKitWebProcessTerminationReason why) {
    // Only the client ends a web process on purpose, and it never does so
    // without loading a page next.
    if (why == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* uri = webkit_web_view_get_uri(window.view);
    std::string page = uri != nullptr ? uri : "";
    std::string detail = why == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than allowed" : "";
    // After the signal has been handled: the window may go meanwhile.
    GtkShellImpl* shell = window.shell;
    (void)shell->post([shell, label = window.label, page = std::move(page), detail = std::move(detail)] {
        NativeWindow* still = shell->find_window(label);
        if (still == nullptr) return;
        // The error page itself is only shown again.
        if (is_error_page(page, shell->local_page_url("error.html"))) {
            load_page(*still, page);
            return;
        }
        show_error_page(still, page.c_str(), kStopped, detail);
    });
}

bool is_panel_address(const char* uri) {
    if (uri == nullptr) return false;
    const char* scheme = g_uri_peek_scheme(uri);
    return scheme != nullptr && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https"));
}

void attach_load_failures(NativeWindow* window) {
    webkit_web_view_set_background_color(window->view, &kLocalBackground);
    g_signal_connect(window->view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), window);
    g_signal_connect(window->view, "authenticate", G_CALLBACK(on_authenticate), window);
}

void attach_login_escape(NativeWindow* window) {
    g_signal_connect(window->window, "key-press-event", G_CALLBACK(on_key_press), window);
}

}  // namespace mv::shell::gtk
