#include "discovery/routes.hpp"

#include "discovery/discovery.hpp"

namespace mv {

void add_discovery_routes(CommandTable& table) {
    // Reads no argument and never fails; holds the UI thread for the collection.
    table.add("discover_servers", CommandKind::Ui,
              [](const shell::CommandCall&) -> Answer { return discovery::to_json(discovery::discover_servers()); });
}

}  // namespace mv
