#pragma once
// Dragging local files out of a client window with the desktop's own drag and
// drop, so that the operator can drop them on a file manager, the desktop or
// another program. The files are offered for copying.
//
// Linux (GTK): a GTK drag source on the window's webview offering the files as
// "text/uri-list" and "x-special/gnome-copied-files". A later Win32 backend
// uses the shell's drag and drop with the window's handle.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_view.hpp"
#include "support/result.hpp"

namespace mv::platform {

// Called once when a drag is over: ok when it ended, whether the files were
// dropped or the drag was cancelled; the failure text when it could not start.
using DragDone = std::function<void(Status)>;

class DragSource {
public:
    virtual ~DragSource() = default;

    // Runs fn on the UI thread, later and in posting order; callable from any
    // thread. Fails when the UI thread takes no more work.
    virtual Status run_on_ui_thread(std::function<void()> fn) = 0;

    // The rest on the UI thread only.

    // True while the left button of the pointer is held down, wherever the
    // pointer is.
    virtual bool left_button_down() = 0;
    // Lets go of any pointer grab that the windows of this process hold, so
    // that a drag can take the pointer. Never fails.
    virtual void release_pointer_grab() = 0;
    // Starts dragging paths (which exist) out of the window labelled
    // window_label, or without a source window when no window has that
    // label, and returns at once. done runs exactly once, on the UI thread,
    // possibly before this returns when the drag cannot start. A backend
    // that goes away with a drag in flight drops done uncalled.
    virtual void begin_drag(std::string_view window_label, std::vector<std::string> paths, DragDone done) = 0;
};

// The drag and drop of this desktop. Create it once the toolkit is
// initialised; it needs the UI event loop running.
std::unique_ptr<DragSource> make_drag_source(NativeViewFinder find_view);

}  // namespace mv::platform
