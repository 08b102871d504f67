#pragma once
// Reads of the clipboard's file list, and the cache of the newest answer.
//
// GTK answers a read only through the UI thread's event loop, with
// asynchronous requests (targets, then the list). One request is in flight
// at a time, and fingerprint reads take turns with it: on Wayland,
// overlapping requests for one selection can come back one empty and one
// with the data.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/clipboard.hpp"
#include "platform/gtk/clipboard_fingerprint.hpp"

namespace mv::platform {

struct ClipboardReadState;

class ClipboardReads {
public:
    explicit ClipboardReads(GtkClipboard* clipboard);
    // Reads still waiting are answered busy by their own time limit.
    ~ClipboardReads();
    ClipboardReads(const ClipboardReads&) = delete;
    ClipboardReads& operator=(const ClipboardReads&) = delete;

    // The clipboard may hold something else: the next read asks anew.
    void mark_changed();

    // All UI thread. notified: the display reports clipboard changes; where
    // it does not (Wayland), every cached answer may be old.
    //
    // A read that waits: answered by a request that started after the
    // clipboard last changed, or, where changes are not reported, after
    // this read was asked for.
    void read_fresh(bool notified, std::function<void(ClipboardFileList)> done);
    // A read that cannot wait: the newest complete answer, or busy, asking
    // anew where that may be old.
    ClipboardFileList read_now(bool notified);
    // The clipboard's fingerprint, read in turn with the list requests
    // (earlier: see read_clipboard_fingerprint).
    void read_fingerprint(ClipboardFingerprint earlier, std::function<void(ClipboardFingerprint)> done);

private:
    std::shared_ptr<ClipboardReadState> state_;
};

}  // namespace mv::platform
