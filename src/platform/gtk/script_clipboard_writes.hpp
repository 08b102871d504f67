#pragma once
// Whether a page's script may set the clipboard without a click or key
// press of its own. On Wayland a desktop refuses a selection set with the
// input behind the last one the client set, without a word, and GTK gives
// up what it holds as it asks: a script's write then would take the
// client's list away and still be answered as done. So after the client
// has set a list, such writes are refused until input comes. The shell
// follows this in the engine's clipboard switch. UI thread only.
#include <functional>

namespace mv::platform {

bool script_clipboard_writes_allowed();
// Wayland clipboard writes only.
void allow_script_clipboard_writes(bool allowed);
// changed runs whenever the answer changes, until unwatched.
unsigned watch_script_clipboard_writes(std::function<void()> changed);
void unwatch_script_clipboard_writes(unsigned id);

}  // namespace mv::platform
