/*
 * Registers the config, window and panel commands, and builds the probe's context.
 */
#include "lib/app_routes.hpp"

#include "lib/config/config_store.hpp"
#include "lib/config_commands.hpp"
#include "lib/panel_commands.hpp"
#include "lib/window_commands.hpp"

namespace mv {

void add_app_routes(CommandTable& table, App& app) {
    add_config_routes(table, app);
    add_window_routes(table, app);
    add_panel_routes(table, app);
}

ProbeRouteContext probe_route_context(const App& app) {
    // Loads the file at every call, so a changed tls_strict applies at once; a load failure is
    // passed on, not defaulted.
    return {.tls_strict = [&app]() -> Result<bool> {
        Result<AppConfig> config = load_config(app.app_identifier);
        if (!config) return fail(config.error());
        return config->tls_strict;
    }};
}

}  // namespace mv
