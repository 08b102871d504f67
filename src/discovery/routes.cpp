#include "discovery/routes.hpp"

#include "discovery/discovery.hpp"

namespace mv {

void add_discovery_routes(CommandTable& table) {
    // Reads no argument and never fails; the collection (2.5 s) holds a
    // thread of the blocking pool, not the UI thread.
    table.add("discover_servers", CommandKind::Blocking,
              [](const shell::CommandCall&) -> Answer { return discovery::to_json(discovery::discover_servers()); });
}

}  // namespace mv
