// A load of the saved panel's page (the dashboard, a session, the login page,
// a reload, "Try again") that the server redirects to another origin ends on
// the error page, which names both addresses and offers "Change panel…": the
// native commands are opened to the saved panel's origin only, so nothing on
// the other origin's page would work. A panel page's own links and forms that
// lead elsewhere (a sign-in with another site) are left alone.
#include <optional>
#include <string>
#include <utility>

#include "shell/error_page.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/page_origin.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kOtherOrigin = "other-origin";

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

}  // namespace

void panel_origin_decide(NativeWindow& window, const Navigation& navigation) {
    // The redirects of a load belong to the load that began them.
    if (webkit_navigation_action_is_redirect(navigation.action)) return;
    ViewState::PanelLoad& watch = window.view_state->panel_load;
    watch = {};
    const char* uri = navigation.uri;
    if (uri == nullptr || !is_panel_address(uri) || followed_link_or_form(navigation.action)) return;
    std::optional<std::string> panel = window.shell->home_panel(window.label);
    if (!panel) return;
    std::optional<std::string> panel_origin = page_origin(*panel);
    if (!panel_origin || page_origin(uri) != panel_origin) return;
    watch.armed = true;
    watch.start_uri = uri;
    watch.panel_origin = std::move(*panel_origin);
}

void panel_origin_load_changed(NativeWindow& window, WebKitLoadEvent event) {
    ViewState::PanelLoad& watch = window.view_state->panel_load;
    if (event == WEBKIT_LOAD_REDIRECTED) {
        watch.redirected = watch.armed;
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED || !watch.armed || !watch.redirected) return;
    // The view's address follows the signal: read it after.
    (void)window.shell->post([shown = ViewHandle(window), load = std::exchange(watch, {})] {
        NativeWindow* still = shown.find();
        if (still == nullptr) return;
        const char* uri = webkit_web_view_get_uri(still->view);
        if (uri == nullptr || !is_panel_address(uri)) return;
        std::optional<std::string> landed = page_origin(uri);
        if (!landed || *landed == load.panel_origin) return;
        const std::string page =
            error_page_url(still->shell->local_page_url("error.html"), kOtherOrigin, load.start_uri, *landed);
        load_page(*still, page);
    });
}

}  // namespace mv::shell::gtk
