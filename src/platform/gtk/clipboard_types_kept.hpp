#pragma once
// GDK's Wayland backend keeps one list of the types this client offers, for
// all selections, and empties it whenever GTK sets any selection: WebKit
// setting the primary selection (as the page's text selection changes, also
// where the compositor has no primary selection) takes the clipboard's
// types with it, and GDK then answers every request for the clipboard,
// which the desktop still offers, with nothing: another program pastes
// nothing. This gives GDK the clipboard's types back at once, in the same
// dispatch, while GDK still holds the clipboard's source.
//
// GDK's only way to add types also sets the source again as the selection,
// with its latest input serial: a desktop ignores that where the serial is
// the one the source was set with, and ends the source where it is newer.
// So the types are given back only where GDK has read no input since the
// clipboard was set (input_serial() tells the newest input serial read);
// otherwise the owner must set the clipboard again: restore_refused then
// runs, after GTK has finished setting the other selection.
#include <cstdint>
#include <functional>
#include <optional>

namespace mv::platform {

struct ClipboardTypeKeeping {
    // The newest input serial the display has read (nothing: not known,
    // taken as unchanged).
    std::function<std::optional<std::uint32_t>()> input_serial;
    // The clipboard's types were emptied and could not be given back.
    std::function<void()> restore_refused;
};

// UI thread, on a Wayland display. Until stop_keeping_clipboard_types().
void keep_clipboard_types(ClipboardTypeKeeping keeping);
void stop_keeping_clipboard_types();

}  // namespace mv::platform
