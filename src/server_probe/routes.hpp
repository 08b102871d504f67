#pragma once
// The probe's native command: probe_server_url (a task on the async runtime).
#include <string>

#include "shell/command_table.hpp"

namespace mv {

// app_identifier names the configuration folder ("com.halvorsync.mirovane").
void add_probe_routes(CommandTable& table, std::string app_identifier);

}  // namespace mv
