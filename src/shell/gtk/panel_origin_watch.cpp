// A load of the saved panel's page (the dashboard, a session, the login page,
// a reload, "Try again") that the server redirects to another origin ends on
// the error page, which names both addresses and offers "Change panel…": the
// native commands are opened to the saved panel's origin only, so nothing on
// the other origin's page would work. A panel page's own links and forms that
// lead elsewhere (a sign-in with another site) are left alone.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/callback_data.hpp"
#include "shell/error_page.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "support/url.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kOtherOrigin = "other-origin";
constexpr const char* kWatchKey = "mv-panel-origin-watch";

// The current load of one view, as far as this check is concerned.
struct LoadWatch {
    bool armed = false;       // it began on the panel's origin, not from a link or form
    bool redirected = false;  // the server sent it elsewhere at least once
    std::string start_uri;
    std::string panel_origin;
};

LoadWatch& watch_of(WebKitWebView* view) {
    auto* watch = static_cast<LoadWatch*>(g_object_get_data(G_OBJECT(view), kWatchKey));
    if (watch == nullptr) {
        auto owned = std::make_unique<LoadWatch>();
        watch = owned.get();
        g_object_set_data_full(G_OBJECT(view), kWatchKey, platform::give_to_glib(std::move(owned)),
                               platform::destroy_glib_data<LoadWatch>);
    }
    return *watch;
}

std::optional<std::string> origin_of(std::string_view uri) {
    auto parsed = url::parse(uri);
    if (!parsed) return std::nullopt;
    auto origin = parsed->origin();
    if (!origin) return std::nullopt;
    return origin->serialize();
}

bool followed_link_or_form(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return true;
        default:
            return false;
    }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const std::optional<Navigation> navigation = navigation_of(decision, type);
    // The redirects of a load belong to the load that began them.
    if (!navigation || webkit_navigation_action_is_redirect(navigation->action)) return FALSE;
    auto* window = static_cast<NativeWindow*>(data);
    LoadWatch& watch = watch_of(view);
    watch = LoadWatch{};
    const char* uri = navigation->uri;
    if (uri == nullptr || !is_panel_address(uri) || followed_link_or_form(navigation->action)) return FALSE;
    std::optional<std::string> panel = window->shell->home_panel(window->label);
    if (!panel) return FALSE;
    std::optional<std::string> panel_origin = origin_of(*panel);
    if (!panel_origin || origin_of(uri) != panel_origin) return FALSE;
    watch.armed = true;
    watch.start_uri = uri;
    watch.panel_origin = std::move(*panel_origin);
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    LoadWatch& watch = watch_of(view);
    if (event == WEBKIT_LOAD_REDIRECTED) {
        watch.redirected = watch.armed;
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED || !watch.armed || !watch.redirected) return;
    auto* window = static_cast<NativeWindow*>(data);
    LoadWatch load = std::exchange(watch, LoadWatch{});
    // The view's address follows the signal: read it after.
    GtkShellImpl* shell = window->shell;
    (void)shell->post([shell, label = window->label, view, load = std::move(load)] {
        NativeWindow* still = shell->find_window(label);
        if (still == nullptr || still->view != view) return;
        const char* uri = webkit_web_view_get_uri(view);
        if (uri == nullptr || !is_panel_address(uri)) return;
        std::optional<std::string> landed = origin_of(uri);
        if (!landed || *landed == load.panel_origin) return;
        const std::string page =
            error_page_url(shell->local_page_url("error.html"), kOtherOrigin, load.start_uri, *landed);
        load_page(view, page);
    });
}

}  // namespace

void attach_panel_origin_watch(NativeWindow* window) {
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
}

}  // namespace mv::shell::gtk
