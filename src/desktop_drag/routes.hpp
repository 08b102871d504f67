#pragma once
// The three drag-out commands: desktop_clipboard_lbutton_down and
// desktop_clipboard_prepare_ole_drag on the UI thread,
// desktop_clipboard_start_drag as a task.
#include "commands/command_table.hpp"
#include "platform/drag.hpp"

namespace mv {

// source must outlive the table. The drags share the process-wide drag flag.
void add_drag_routes(CommandTable& table, platform::DragSource& source);

}  // namespace mv
