#pragma once
// The task of desktop_clipboard_start_drag: asks the UI thread whether the
// left button is down, looks for the paths on the file pool, then hands the
// drag to the UI thread and waits for its end without holding a runtime
// worker.
#include <string>
#include <vector>

#include "platform/drag.hpp"
#include "support/result.hpp"

namespace mv::drag {

inline constexpr const char* kClosedChannel = "drag result channel: receiving on a closed channel";

// Runs on a runtime worker. "no existing paths to drag" at once when no
// text could name a path; "left mouse button is not down" before any path is
// looked at; "drop" once the drag has ended (dropped or cancelled), else the
// drag's failure text; "run_on_main_thread: {}" when the
// drag cannot be handed to the UI thread, the closed-channel text when the
// UI thread dropped it without running, "drag join: {}" when the waiting job failed.
Result<std::string> start_drag(platform::DragSource& source, std::string window_label,
                               std::vector<std::string> paths);

}  // namespace mv::drag
