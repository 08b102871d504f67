#pragma once
// A fingerprint of what the clipboard holds: its types, and a checksum of
// the content of each type read. Two reads that give the same checksum for
// a type saw the same content there as far as a paste could tell; nothing
// of the content itself is kept.
#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mv::platform {

// The most content one read asks for, all types together: types are read
// one after the other until this much has come, and those after it are not
// read. A type that took the total past it is not compared.
inline constexpr std::size_t kComparedBytes = 16u << 20;

struct ClipboardFingerprint {
    std::vector<std::string> types;           // sorted; empty: none could be read
    std::map<std::string, std::string> sums;  // the checksum of each type read
    // Types not read again while the clipboard offers the same types: each
    // held too much to compare, or its read ended without content (a
    // desktop ends a read as the focus moves, after the owner may have sent
    // much of it).
    std::set<std::string> left_unread;
};

// Whether now shows that the clipboard holds something other than before:
// other types, or other content in a type both read. A type its owner did
// not give, or that one of the two did not read, tells nothing; nor does a
// read that found no types (an offer withdrawn as it was read).
bool shows_other_content(const ClipboardFingerprint& before, const ClipboardFingerprint& now);

// Reads the fingerprint through GTK's asynchronous requests and answers it
// later on the UI thread; where we own the clipboard, its types only. Where the
// clipboard offers the same types as earlier, the types earlier left unread
// are not read again. An owner that has not answered within 5
// seconds gives what was read by then. The caller keeps other requests for
// the clipboard from overlapping this one. UI thread.
void read_clipboard_fingerprint(GtkClipboard* clipboard, const ClipboardFingerprint& earlier,
                                std::function<void(ClipboardFingerprint)> done);

}  // namespace mv::platform
