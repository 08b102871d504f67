#pragma once
// The commands the application itself carries out: configuration, locale
// and client information, windows, panel change, sign-out and reset; and
// what the components' commands take from the application.
#include "commands/command_table.hpp"
#include "lib/app.hpp"
#include "server_probe/routes.hpp"

namespace mv {

// app outlives the table.
void add_app_routes(CommandTable& table, App& app);

// The probe command's strict-TLS setting: the saved configuration's, loaded
// at every call. app outlives the context.
ProbeRouteContext probe_route_context(const App& app);

}  // namespace mv
