#pragma once
// Changing the panel, signing out and resetting the client. All three run
// as tasks on the async runtime.
#include "commands/command_table.hpp"
#include "lib/app.hpp"

namespace mv {

// Probes "url", grants its origin, saves it ("manual"), withdraws the grants
// of every other panel origin (closing the session windows that show one)
// and shows its dashboard in the main window. When a reset, sign-out or
// another change began while the probe ran, it does none of that and fails
// with "Not saved: …" naming what came after it.
Answer set_server_url(App& app, const shell::CommandCall& call);
// Closes the session windows, clears all browsing data and shows the
// panel's login page (or leaves the main window when no panel is saved, or
// when a panel change that began after it has shown its dashboard). With no
// panel saved it supersedes no panel change: nobody was signed in.
Answer sign_out(App& app);
// Closes the session and settings windows, clears all browsing data,
// deletes the configuration file, withdraws every panel grant and shows the
// setup page; fails with "Not reset: …" and keeps the configuration when a
// panel change that began after it has already taken effect.
Answer reset_client(App& app);

// The three commands as task routes. app outlives the table.
void add_panel_routes(CommandTable& table, App& app);

}  // namespace mv
