#include "lib/panel_commands.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "lib/config/config_store.hpp"
#include "lib/latest_action.hpp"
#include "lib/main_window.hpp"
#include "lib/page_addresses.hpp"
#include "lib/window_specs.hpp"
#include "lib/window_sweeps.hpp"

namespace mv {

namespace {

// Panel changes, sign-outs and resets take effect one at a time, and only
// while the person has not done something since: a check that answers late
// must not undo a later action. Under its lock one change cannot withdraw
// what another has just granted to the panel it saved.
LatestAction& latest_action() {
    static LatestAction latest;
    return latest;
}

// Why a change did not take effect, in the words of what came after it.
std::string superseded_text(PanelAction later, std::string_view url) {
    const std::string panel = "the panel at " + std::string(url);
    switch (later) {
        case PanelAction::Reset:
            return "Not saved: the client was reset while " + panel + " was being checked.";
        case PanelAction::SignOut:
            return "Not saved: you signed out while " + panel + " was being checked.";
        case PanelAction::Change:
            break;
    }
    return "Not saved: another panel was chosen while " + panel + " was being checked.";
}

}  // namespace

Answer set_server_url(App& app, const shell::CommandCall& call) {
    auto url = call.args().text("url");
    if (!url) return fail(url.error());
    const LatestAction::Ticket ticket = latest_action().begin(PanelAction::Change);
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());

    probe::ProbeResult probed = app.probe(*url, config->tls_strict);
    if (!probed.ok) return fail(probed.error.value_or("Not a Halvorsync panel"));

    auto dashboard = windows::dashboard_url(probed.normalized_url);
    auto lock = latest_action().lock();
    if (auto later = latest_action().superseded_by(ticket)) {
        return fail(superseded_text(*later, probed.normalized_url));
    }
    // Granted only once saved: a panel that could not be saved is not the
    // panel, and its origin gets no rights.
    Status saved = update_config(app.app_identifier, [&](AppConfig& saved_config) {
        saved_config.server_url = probed.normalized_url;
        saved_config.discovered_via = "manual";
    });
    if (!saved) return fail(saved.error());
    latest_action().took_effect(ticket);
    if (Status granted = app.grant_panel(probed.normalized_url); !granted) {
        return fail(granted.error());
    }
    // Only the saved panel keeps its rights; session windows of an earlier
    // one close, as at sign-out.
    if (!app.withdraw_panels(std::string_view(probed.normalized_url)).empty()) {
        windows::close_earlier_session_windows(app.shell, probed.normalized_url);
    }
    if (!dashboard) return fail(dashboard.error());
    // Still under the lock: the window is asked to move before any later
    // action can ask it to move elsewhere.
    Status shown = windows::show_main_window(
        app.shell, windows::MainWindowTarget::external(std::move(*dashboard)));
    if (!shown) return fail(shown.error());
    return OrderedJson(nullptr);
}

Answer sign_out(App& app) {
    // While no panel is saved nobody is signed in: the sign-out still closes
    // and clears, but it is no action on a panel, and a check under way (the
    // setup page's) goes on rather than being dropped "as you signed out".
    if (auto before = load_config(app.app_identifier); before && !before->server_url) {
        windows::close_session_windows(app.shell);
        if (Status cleared = windows::clear_browsing_data(app.shell); !cleared) return fail(cleared.error());
        return OrderedJson(nullptr);
    }
    const LatestAction::Ticket ticket = latest_action().begin(PanelAction::SignOut);
    windows::close_session_windows(app.shell);
    if (Status cleared = windows::clear_browsing_data(app.shell); !cleared) {
        return fail(cleared.error());
    }
    auto lock = latest_action().lock();
    // A panel chosen after the sign-out began has shown its own page.
    if (latest_action().superseded_by(ticket)) return OrderedJson(nullptr);
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());
    if (!config->server_url) return OrderedJson(nullptr);

    auto login = windows::login_url(*config->server_url);
    if (!login) return fail(login.error());
    Status shown = windows::show_main_window(
        app.shell, windows::MainWindowTarget::external(std::move(*login)));
    if (!shown) return fail(shown.error());
    return OrderedJson(nullptr);
}

Answer reset_client(App& app) {
    const LatestAction::Ticket ticket = latest_action().begin(PanelAction::Reset);
    windows::close_session_windows(app.shell);
    if (Status cleared = windows::clear_browsing_data(app.shell); !cleared) {
        return fail(cleared.error());
    }
    auto lock = latest_action().lock();
    // A panel chosen after the reset began is what the person wants now.
    if (latest_action().superseded_by(ticket)) {
        return fail("Not reset: another panel was chosen while the client was being reset.");
    }
    if (Status deleted = delete_config(app.app_identifier); !deleted) {
        return fail(deleted.error());
    }
    // No panel is configured any more: none keeps its rights.
    (void)app.withdraw_panels(std::nullopt);
    if (app.shell.has_window(windows::kSettingsLabel)) {
        (void)app.shell.close(windows::kSettingsLabel);
    }
    Status shown =
        windows::show_main_window(app.shell, windows::MainWindowTarget::local_page("setup.html"));
    if (!shown) return fail(shown.error());
    return OrderedJson(nullptr);
}

void add_panel_routes(CommandTable& table, App& app) {
    table.add("set_server_url", CommandKind::Task,
              [&app](const shell::CommandCall& call) { return set_server_url(app, call); });
    table.add("sign_out", CommandKind::Task,
              [&app](const shell::CommandCall&) { return sign_out(app); });
    table.add("reset_client", CommandKind::Task,
              [&app](const shell::CommandCall&) { return reset_client(app); });
}

}  // namespace mv
