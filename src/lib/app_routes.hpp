#pragma once
// The commands the application itself carries out: configuration, locale
// and client information, windows, panel change, sign-out and reset.
#include "lib/app.hpp"
#include "shell/command_table.hpp"

namespace mv {

// app outlives the table.
void add_app_routes(CommandTable& table, App& app);

}  // namespace mv
