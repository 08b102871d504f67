#include "lib/panel_commands.hpp"

#include <mutex>
#include <optional>
#include <string_view>

#include "lib/config/config_store.hpp"
#include "lib/main_window.hpp"
#include "lib/page_addresses.hpp"
#include "lib/window_specs.hpp"
#include "lib/window_sweeps.hpp"

namespace mv {

namespace {

// Panel changes and resets run one at a time from the save to the
// withdrawal: otherwise one could withdraw what another has just granted to
// the panel it saved.
std::mutex& panel_change_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Answer set_server_url(App& app, const shell::CommandCall& call) {
    auto url = call.args().text("url");
    if (!url) return fail(url.error());
    auto config = load_config(app.app_identifier);
    if (!config) return fail(config.error());

    probe::ProbeResult probed = app.probe(*url, config->tls_strict);
    if (!probed.ok) return fail(probed.error.value_or("Not a Halvorsync panel"));
    {
        std::lock_guard lock(panel_change_mutex());
        // Granted only once saved: a panel that could not be saved is not
        // the panel, and its origin gets no rights.
        Status saved = update_config(app.app_identifier, [&](AppConfig& saved_config) {
            saved_config.server_url = probed.normalized_url;
            saved_config.discovered_via = "manual";
        });
        if (!saved) return fail(saved.error());
        if (Status granted = app.grant_panel(probed.normalized_url); !granted) {
            return fail(granted.error());
        }
        // Only the saved panel keeps its rights; session windows of an
        // earlier one close, as at sign-out.
        if (!app.withdraw_panels(std::string_view(probed.normalized_url)).empty()) {
            windows::close_earlier_session_windows(app.shell, probed.normalized_url);
        }
    }

    auto dashboard = windows::dashboard_url(probed.normalized_url);
    if (!dashboard) return fail(dashboard.error());
    Status shown = windows::show_main_window(
        app.shell, windows::MainWindowTarget::external(std::move(*dashboard)));
    if (!shown) return fail(shown.error());
    return OrderedJson(nullptr);
}

Answer sign_out(App& app) {
    windows::close_session_windows(app.shell);
    if (Status cleared = windows::clear_browsing_data(app.shell); !cleared) {
        return fail(cleared.error());
    }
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
    windows::close_session_windows(app.shell);
    if (Status cleared = windows::clear_browsing_data(app.shell); !cleared) {
        return fail(cleared.error());
    }
    {
        std::lock_guard lock(panel_change_mutex());
        if (Status deleted = delete_config(app.app_identifier); !deleted) {
            return fail(deleted.error());
        }
        // No panel is configured any more: none keeps its rights.
        (void)app.withdraw_panels(std::nullopt);
    }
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
