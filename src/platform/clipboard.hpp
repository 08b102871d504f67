#pragma once
// The system clipboard as the clipboard file transfer sees it: the list of
// files that some program (ourselves included) currently offers, and placing
// our own list of files there.
//
// Linux (GTK) offers and reads lists as "x-special/gnome-copied-files" and
// "text/uri-list". A later Win32 backend uses a CF_HDROP file drop.
#include <memory>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace mv::platform {

// What the clipboard offers now.
struct ClipboardFileList {
    // The clipboard could not be read in time: another program holds it,
    // or its owner has not answered yet. paths is then empty.
    bool busy = false;
    // The local paths offered, in the owner's order. Empty when the
    // clipboard holds no file list (text, an image, nothing at all).
    std::vector<std::string> paths;
};

// What became of a write. Where the desktop takes a clipboard only from the
// window in focus, after fresh input there (Wayland), a list it did not
// take waits: for a window of ours to have focus, or, where one had it, for
// a click or key press newer than the input behind the last clipboard the
// desktop took.
enum class ClipboardWrite { Placed, WaitsForFocus, WaitsForInput };

// How long a list that waits is kept (see write_files).
inline constexpr int kWaitingListMinutes = 2;

class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;

    // The file list currently on the clipboard. Never blocks waiting for
    // another program: an owner that has not answered yet counts as busy.
    // Callable from any thread, like write_files; another thread waits for
    // the UI thread, and a UI thread that does not answer in time counts as
    // busy too.
    virtual ClipboardFileList read_files() = 0;

    // One attempt to place paths on the clipboard as a file list that a
    // file manager can paste. Placed only once the desktop holds the list.
    // A list that waits is placed at the next focus, click or key press in
    // one of our windows, unless a later write replaces it, another program
    // has set the clipboard meanwhile (the newer clipboard stays), or
    // kWaitingListMinutes have passed. Without a seat that gives input it
    // fails. Fails with a text naming the failed step;
    // a clipboard that cannot be taken in time fails with a text that
    // contains "busy". Callers retry failures as they see fit.
    virtual Result<ClipboardWrite> write_files(const std::vector<std::string>& paths) = 0;
};

// The clipboard of the running desktop. Create it on the UI thread once the
// toolkit is initialised, and keep it for the life of the event loop.
std::unique_ptr<SystemClipboard> make_system_clipboard();

}  // namespace mv::platform
