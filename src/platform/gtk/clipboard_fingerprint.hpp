#pragma once
// A fingerprint of what the clipboard holds: its types, and a checksum of
// its text or file list where it offers one. Two reads that give the same
// fingerprint saw the same content as far as a paste could tell; nothing
// of the content itself is kept.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace mv::platform {

// Nothing: the clipboard could not be read in time.
using ClipboardFingerprint = std::optional<std::string>;

// Reads the fingerprint through GTK's asynchronous requests and answers it
// later on the UI thread (at once where we own the clipboard). The caller
// keeps other requests for the clipboard from overlapping this one. UI
// thread.
void read_clipboard_fingerprint(GtkClipboard* clipboard, std::function<void(ClipboardFingerprint)> done);

}  // namespace mv::platform
