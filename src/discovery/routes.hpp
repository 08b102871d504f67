#pragma once
// The discovery's native command: discover_servers (off the UI thread, no
// arguments).
#include "commands/command_table.hpp"

namespace mv {

void add_discovery_routes(CommandTable& table);

}  // namespace mv
