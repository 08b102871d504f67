#pragma once
// The ten clipboard file transfer commands, all but the format names run off
// the UI thread.
#include "commands/command_table.hpp"
#include "platform/clipboard.hpp"

namespace mv {

// clipboard must outlive the table. The commands share the process-wide
// clipboard cache and receive session.
void add_clipboard_routes(CommandTable& table, platform::SystemClipboard& clipboard);

}  // namespace mv
