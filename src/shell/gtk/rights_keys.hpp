#pragma once
// The native commands whose rights stand for what a page does through the
// engine rather than through a command: saving the engine's own downloads,
// and script's use of the clipboard. Free of GLib, so that the tests of the
// table of command names check them.
#include <string_view>

namespace mv::shell::gtk {

// The command whose rights stand for a download's.
inline constexpr std::string_view kSaveKey = "desktop_save_download";
// The command whose rights stand for the clipboard's.
inline constexpr std::string_view kClipboardKey = "desktop_clipboard_sync";

}  // namespace mv::shell::gtk
