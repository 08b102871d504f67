#include "lib/app_routes.hpp"

#include "lib/config_commands.hpp"
#include "lib/panel_commands.hpp"
#include "lib/window_commands.hpp"

namespace mv {

void add_app_routes(CommandTable& table, App& app) {
    add_config_routes(table, app);
    add_window_routes(table, app);
    add_panel_routes(table, app);
}

}  // namespace mv
