#pragma once
// The commands that read and change the configuration, tell the user's
// interface language and identify the client. Those that touch the
// configuration file run off the UI thread.
#include "commands/command_table.hpp"
#include "lib/app.hpp"

namespace mv {

Answer get_client_info();
Answer get_server_url(const App& app);
Answer get_config(const App& app);
Answer set_tls_strict(const App& app, const shell::CommandCall& call);
Answer set_ui_lang(const App& app, const shell::CommandCall& call);
Answer get_system_locale();

// The six commands above as UI routes. app outlives the table.
void add_config_routes(CommandTable& table, const App& app);

}  // namespace mv
