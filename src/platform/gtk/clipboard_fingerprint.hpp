#pragma once
// A fingerprint of what the clipboard holds: its types, and a checksum of
// the content of every type it offers. Two reads that give the same
// fingerprint saw the same content as far as a paste could tell; nothing
// of the content itself is kept.
#include <gtk/gtk.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace mv::platform {

// The most content a fingerprint reads, all types together. A clipboard
// holding more cannot be compared.
inline constexpr std::size_t kFingerprintedBytes = 64u << 20;

// The error: why the clipboard cannot be compared (its owner did not answer
// in time, or it holds more than kFingerprintedBytes).
using ClipboardFingerprint = std::expected<std::string, std::string>;

// Whether two fingerprints show the same content: never where either could
// not be read.
bool same_clipboard(const ClipboardFingerprint& a, const ClipboardFingerprint& b);

// Reads the fingerprint through GTK's asynchronous requests and answers it
// later on the UI thread (at once where we own the clipboard). The caller
// keeps other requests for the clipboard from overlapping this one. UI
// thread.
void read_clipboard_fingerprint(GtkClipboard* clipboard, std::function<void(ClipboardFingerprint)> done);

}  // namespace mv::platform
