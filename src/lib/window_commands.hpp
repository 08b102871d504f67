#pragma once
// The commands that open the settings window and session windows, and the
// one that closes the calling window.
#include "commands/command_table.hpp"
#include "lib/app.hpp"

namespace mv {

// Run as tasks. The argument object of open_session is read as it came:
// "deviceId" or "device_id", "deviceName" or "device_name".
Answer open_session(App& app, const shell::CommandCall& call);
Answer open_settings(App& app);

// open_session, open_settings (both tasks), close_current_window (on the UI
// thread). app outlives the table.
void add_window_routes(CommandTable& table, App& app);

}  // namespace mv
