#pragma once
// One drag of local files out of a client window, run on the UI thread.
#include <future>
#include <string>
#include <vector>

#include "platform/drag.hpp"
#include "support/result.hpp"

namespace mv::drag {

inline constexpr const char* kNoExistingPaths = "no existing paths to drag";
inline constexpr const char* kButtonNotDown = "left mouse button is not down";
inline constexpr const char* kDragBusy = "a drag is already in progress";
// What a drag that ended answers, whether the files were dropped or not.
inline constexpr const char* kDropped = "drop";

// What the waiting task hands to the UI thread. drag_out owns it from then on.
struct DragRequest {
    std::string window_label;  // the calling window
    std::vector<std::string> paths;  // found on disk, off the UI thread
    // Carries the one drag result: kDropped or a failure text. Dropped
    // unsatisfied only when the drag never ran or its backend went away.
    std::promise<Result<std::string>> result;
};

// On the UI thread, which it never lets wait on a file system: the paths
// were looked at before. In this order, the first failing check ends the
// drag with its text and changes nothing: some path is given, the left
// button is down, no other drag runs (the process-wide flag, taken here).
// Then lets go of pointer grabs and starts the drag; the flag is given back
// when the drag is over, just before the result is sent. Returns without
// waiting for the drag to end.
void drag_out(platform::DragSource& source, DragRequest request);

// True while a drag holds the process-wide flag.
bool drag_in_progress();

}  // namespace mv::drag
