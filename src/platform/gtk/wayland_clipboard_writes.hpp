#pragma once
// Putting a list of files on the clipboard under Wayland.
//
// A compositor takes a new selection only from the client in focus, with an
// input serial newer than the last selection's, and GTK never learns of a
// silent refusal. So a list is set only while one of our windows has focus,
// with a type unique to the write, and counts as placed once the selection
// the compositor announces back offers that type. Otherwise the list waits
// and is set at the next focus, click or key press in one of our windows,
// unless the clipboard then holds something other than when the list began
// to wait (another program set it meanwhile: the newer clipboard stays), or
// cannot be compared with it, or kWaitingListMinutes have passed.
//
// A list that the desktop would refuse is not set: GTK gives up the list it
// holds as it sets another, so a refused set would take the earlier list
// away. Until input comes after a list was placed, a new one waits.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"
#include "platform/gtk/announced_selection.hpp"
#include "platform/gtk/clipboard_file_lists.hpp"
#include "platform/gtk/clipboard_reads.hpp"
#include "platform/gtk/window_input_hooks.hpp"

namespace mv::platform {

inline constexpr const char* kNoInputSeat = "no clipboard: the desktop has no input seat";

class WaylandClipboardWrites {
public:
    // UI thread, on a Wayland display with a seat; reads outlives this.
    WaylandClipboardWrites(GtkClipboard* clipboard, ClipboardReads& reads);
    ~WaylandClipboardWrites();
    WaylandClipboardWrites(const WaylandClipboardWrites&) = delete;
    WaylandClipboardWrites& operator=(const WaylandClipboardWrites&) = delete;

    // UI thread.
    void write(const FileListTexts& list, std::function<void(Result<ClipboardWrite>)> done);

private:
    using Clock = std::chrono::steady_clock;

    // A list the desktop has not taken yet.
    struct Waiting {
        std::uint64_t number;
        FileListTexts list;
        Clock::time_point until;
        // What the clipboard held when the list began to wait; nothing
        // while that is still being read.
        std::optional<ClipboardFingerprint> before;
        // A focus, click or key press came while before was being read.
        bool missed = false;
    };

    void note_state_before(std::uint64_t number);
    void fingerprint_now(std::uint64_t number);
    void attempt(const FileListTexts& list, std::function<void(bool)> done);
    void place_waiting();
    void read_clipboard_now(std::uint64_t number, std::optional<ClipboardFingerprint> earlier);
    void note_clipboard_at_focus_out();
    bool own_list_is_held() const;

    GtkClipboard* clipboard_;
    GdkDisplay* display_;
    ClipboardReads& reads_;
    AnnouncedSelection announced_;
    std::optional<Waiting> waiting_;
    std::uint64_t lists_ = 0;
    std::uint64_t writes_ = 0;
    std::string owned_marker_;
    bool placing_ = false;
    // A focus, click or key press came since the last list was set.
    bool input_since_placed_ = true;
    bool snapshot_in_flight_ = false;
    std::optional<ClipboardFingerprint> last_seen_;  // at the last focus-out
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, so that no hook runs into a half-ended policy.
    WindowInputHooks hooks_;
};

}  // namespace mv::platform
