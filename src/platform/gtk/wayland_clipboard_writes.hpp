#pragma once
// Putting a list of files on the clipboard under Wayland.
//
// A compositor takes a new selection only from the client in focus, with an
// input serial newer than the last selection's, and GTK never learns of a
// silent refusal. So a list is set only while one of our windows has focus,
// with a type unique to the write, and counts as placed once the selection
// the compositor announces back offers that type. Otherwise the list waits
// and is set at the next focus, click or key press in one of our windows,
// unless the clipboard then shows that something else was copied since the
// list began to wait (the newer clipboard stays), or kWaitingListMinutes
// have passed.
//
// What the clipboard held when a list began to wait is known from the
// selections announced while one of our windows had focus (a Wayland client
// learns of no change while none has): the one each focus brings and our
// own, each read as it comes. Another program's copy announced while we
// have focus (made as it takes the focus from us) is no part of it. A read
// that the focus leaves in the middle, or that such a copy overtakes,
// counts only for the types it saw. A list is dropped only on a change
// seen twice, never for a read that failed or was cut short.
//
// GDK forgets the types of the list held whenever the page sets the primary
// selection; where input came since the list was set, they cannot be given
// back without ending it (clipboard_types_kept.hpp), and the list held is
// set again with that input instead.
//
// A list that the desktop would refuse is not set: GTK gives up the list it
// holds as it sets another, so a refused set would take the earlier list
// away. Until input comes after a list was placed, a new one waits, and a
// page's script may not set the clipboard (script_clipboard_writes.hpp).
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
#include "platform/gtk/wayland_input_serials.hpp"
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
        // where that is not known (no change can then be seen).
        std::optional<ClipboardFingerprint> before;
        // before is still being read.
        bool before_pending = false;
        // A focus, click or key press came while before was being read.
        bool missed = false;
    };

    // What a read saw, and whether one of our windows had focus throughout
    // with no other program's copy announced meanwhile.
    using Observed = std::function<void(ClipboardFingerprint, bool whole)>;

    static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self);
    void observe(Observed done);
    void learn();
    void learned(ClipboardFingerprint seen, bool whole);
    void wait_from_known();
    void attempt(const FileListTexts& list, std::function<void(bool)> done);
    void place_waiting();
    void read_clipboard_now(std::uint64_t number, std::optional<ClipboardFingerprint> earlier);
    void fill_before(std::uint64_t number, std::optional<ClipboardFingerprint> before);
    void note_input(bool came);
    bool own_list_is_held() const;
    void set_held_list_again();
    void end_placing();

    GtkClipboard* clipboard_;
    GdkDisplay* display_;
    ClipboardReads& reads_;
    WaylandInputSerials serials_;
    AnnouncedSelection announced_;
    std::optional<Waiting> waiting_;
    std::uint64_t lists_ = 0;
    std::uint64_t writes_ = 0;
    std::string owned_marker_;
    FileListTexts owned_list_;              // the last list set
    std::shared_ptr<const bool> list_held_;  // true while GTK serves it
    bool placing_ = false;
    // GDK no longer answers for the list held, which waits to be set again.
    bool held_list_unanswered_ = false;
    // A focus, click or key press came since the last list was set.
    bool input_since_placed_ = true;
    // The clipboard as last seen while one of our windows had focus.
    std::optional<ClipboardFingerprint> known_;
    // The types last offered with one left unread, and those left so (no
    // sums): they are not read again while these types are offered.
    ClipboardFingerprint left_unread_;
    // Focus losses, and other programs' copies announced while focused.
    std::uint64_t disturbances_ = 0;
    bool learning_ = false;
    bool learn_again_ = false;
    bool unread_selection_ = false;  // announced while no window had focus
    // No click or key press has come since the last focus: a selection
    // announced now comes with that focus.
    bool focus_offer_ = false;
    gulong owner_change_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, so that no hook runs into a half-ended policy.
    WindowInputHooks hooks_;
};

}  // namespace mv::platform
