#pragma once
// The task of desktop_clipboard_start_drag: hands the drag to the UI thread
// and waits for its end without holding a runtime worker.
#include <string>
#include <vector>

#include "platform/drag.hpp"
#include "support/result.hpp"

namespace mv::drag {

inline constexpr const char* kClosedChannel = "drag result channel: receiving on a closed channel";

// Runs on a runtime worker. "drop" once the drag has ended (dropped or
// cancelled), else the drag's failure text; "run_on_main_thread: {}" when the
// drag cannot be handed to the UI thread, the closed-channel text when it was
// dropped without running, "drag join: {}" when the waiting job failed.
Result<std::string> start_drag(platform::DragSource& source, std::string window_label,
                               std::vector<std::string> paths);

}  // namespace mv::drag
