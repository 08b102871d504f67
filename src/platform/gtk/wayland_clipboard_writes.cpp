#include "platform/gtk/wayland_clipboard_writes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/gtk/clipboard_ownership.hpp"

namespace mv::platform {

namespace {

constexpr auto kWaitingLife = std::chrono::minutes(kWaitingListMinutes);

bool any_window_focused() {
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    bool focused = false;
    for (GList* item = windows; item != nullptr && !focused; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        focused = gtk_window_is_active(window) || gtk_window_has_toplevel_focus(window);
    }
    return focused;
}

// A seat with an input device (a headless compositor may offer one without
// any): the selection is set through it, after its input. GDK's seat has a
// logical pointer and keyboard in any case; the devices behind them are
// its slaves.
bool seat_gives_input(GdkDisplay* display) {
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    if (seat == nullptr) return false;
    g_autoptr(GList) devices = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_ALL);
    return devices != nullptr;
}

void log_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

WaylandClipboardWrites::WaylandClipboardWrites(GtkClipboard* clipboard, ClipboardReads& reads)
    : clipboard_(clipboard),
      display_(gtk_clipboard_get_display(clipboard)),
      reads_(reads),
      hooks_({.wants_input =
                  [this] {
                      input_since_placed_ = true;
                      return waiting_.has_value();
                  },
              .after_input = [this] { place_waiting(); },
              .after_focus_out = [this] { note_clipboard_at_focus_out(); }}) {}

WaylandClipboardWrites::~WaylandClipboardWrites() { *alive_ = false; }

void WaylandClipboardWrites::write(const FileListTexts& list, std::function<void(Result<ClipboardWrite>)> done) {
    // A seat without devices never gives the input a selection needs.
    if (!seat_gives_input(display_)) return done(fail(kNoInputSeat));
    waiting_ = Waiting{++lists_, list, Clock::now() + kWaitingLife, std::nullopt, false};
    const std::uint64_t number = waiting_->number;
    if (!any_window_focused()) {
        note_state_before(number);
        return done(ClipboardWrite::WaitsForFocus);
    }
    // Our own list is still the clipboard, set with the newest input there
    // is: a desktop that wants newer input would refuse this one, and GTK
    // gives up the list it holds as it asks, which empties the clipboard
    // (or leaves a copy of one type). So it waits for input.
    if (!input_since_placed_ && own_list_is_held()) {
        fingerprint_now(number);
        return done(ClipboardWrite::WaitsForInput);
    }
    placing_ = true;
    attempt(list, [this, number, done = std::move(done)](bool placed) {
        placing_ = false;
        if (!waiting_ || waiting_->number != number) return done(ClipboardWrite::Placed);
        if (placed) {
            waiting_.reset();
            return done(ClipboardWrite::Placed);
        }
        // We had the focus: the compositor wants input newer than the
        // input behind the last selection it took.
        fingerprint_now(number);
        done(ClipboardWrite::WaitsForInput);
    });
}

// What the clipboard held when the list numbered number began to wait,
// though it has no focus: as the clipboard was when our windows last had
// focus (a Wayland client learns of no change while none of its windows
// has focus).
void WaylandClipboardWrites::note_state_before(std::uint64_t number) {
    if (snapshot_in_flight_) return;  // filled in when it comes
    if (last_seen_) {
        waiting_->before = *last_seen_;
        return;
    }
    fingerprint_now(number);
}

void WaylandClipboardWrites::fingerprint_now(std::uint64_t number) {
    reads_.read_fingerprint([this, alive = alive_, number](ClipboardFingerprint fingerprint) {
        if (!*alive || !waiting_ || waiting_->number != number) return;
        waiting_->before = std::move(fingerprint);
        if (std::exchange(waiting_->missed, false)) place_waiting();
    });
}

// Sets the list and tells whether the compositor took it.
void WaylandClipboardWrites::attempt(const FileListTexts& list, std::function<void(bool)> done) {
    const std::string marker =
        "application/x-mirovane-clipboard-" + std::to_string(::getpid()) + "-" + std::to_string(++writes_);
    // No clipboard manager keeps a list here: GTK would merely offer other
    // programs a type named SAVE_TARGETS.
    if (!own_clipboard_list(clipboard_, list, marker, false)) return done(false);
    input_since_placed_ = false;
    owned_marker_ = marker;
    reads_.mark_changed();
    announced_.read_types([this, alive = alive_, marker, done = std::move(done)](
                              std::optional<std::vector<std::string>> types) {
        if (!*alive) return;
        const bool placed = types && std::find(types->begin(), types->end(), marker) != types->end();
        // Refused or ignored. Where GTK still takes itself for the owner,
        // it would answer reads with a list the desktop does not hold.
        if (!placed && owned_marker_ == marker &&
            gdk_selection_owner_get_for_display(display_, GDK_SELECTION_CLIPBOARD) != nullptr)
            gtk_clipboard_clear(clipboard_);
        reads_.mark_changed();
        done(placed);
    });
}

// Sets the waiting list if one of our windows has focus and the clipboard
// still holds what it held when the list began to wait; drops it where
// another program has set the clipboard since, or its time is up.
void WaylandClipboardWrites::place_waiting() {
    if (!waiting_ || placing_) return;
    if (!waiting_->before) {
        waiting_->missed = true;
        return;
    }
    if (Clock::now() >= waiting_->until) {
        waiting_.reset();
        return;
    }
    if (!any_window_focused()) return;
    placing_ = true;
    const std::uint64_t number = waiting_->number;
    read_clipboard_now(number, std::nullopt);
}

// Compares the clipboard with what it held when the list numbered number
// began to wait, and sets the list where nothing changed. A compositor ends
// an offer when the focus moves (to a program that reads the clipboard, for
// one), and reads of it then come back empty. So a read that differs counts
// only where one of our windows still has focus as it ends, and once a
// second such read (earlier: the first) agrees; otherwise the next input
// compares again.
void WaylandClipboardWrites::read_clipboard_now(std::uint64_t number, std::optional<ClipboardFingerprint> earlier) {
    reads_.read_fingerprint([this, alive = alive_, number, earlier](ClipboardFingerprint now) {
        if (!*alive) return;
        if (!waiting_ || waiting_->number != number) {
            placing_ = false;
            return;
        }
        const ClipboardFingerprint& before = *waiting_->before;
        if (!same_clipboard(before, now)) {
            if (!any_window_focused()) {
                placing_ = false;  // read as the focus left: the next focus reads again
                return;
            }
            if (!earlier) return read_clipboard_now(number, now);
            placing_ = false;
            const bool confirmed = same_clipboard(*earlier, now) || (!*earlier && !now) || !before;
            if (!confirmed) return;
            const ClipboardFingerprint& unread = !before ? before : now;
            if (!unread)
                log_line("[clipboard] a waiting file list was dropped: the clipboard cannot be compared with what it "
                         "held when the list began to wait, as " + unread.error());
            waiting_.reset();
            return;
        }
        attempt(waiting_->list, [this, number](bool placed) {
            placing_ = false;
            if (!waiting_ || waiting_->number != number) return;
            if (placed) {
                waiting_.reset();
                return;
            }
            // The attempt may have changed the clipboard (given up our
            // own earlier list): what it holds now is what later input
            // must find.
            waiting_->before.reset();
            fingerprint_now(number);
        });
    });
}

bool WaylandClipboardWrites::own_list_is_held() const {
    return !owned_marker_.empty() && gdk_selection_owner_get_for_display(display_, GDK_SELECTION_CLIPBOARD) != nullptr;
}

// Once none of our windows has focus, what the clipboard holds is noted,
// for a list that begins to wait before focus returns.
void WaylandClipboardWrites::note_clipboard_at_focus_out() {
    if (any_window_focused() || snapshot_in_flight_) return;
    snapshot_in_flight_ = true;
    reads_.read_fingerprint([this, alive = alive_](ClipboardFingerprint fingerprint) {
        if (!*alive) return;
        snapshot_in_flight_ = false;
        last_seen_ = fingerprint;
        if (waiting_ && !waiting_->before) {
            waiting_->before = std::move(fingerprint);
            if (std::exchange(waiting_->missed, false)) place_waiting();
        }
    });
}

}  // namespace mv::platform
