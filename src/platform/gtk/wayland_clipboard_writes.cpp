#include "platform/gtk/wayland_clipboard_writes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/gtk/clipboard_ownership.hpp"
#include "platform/gtk/clipboard_types_kept.hpp"
#include "platform/gtk/script_clipboard_writes.hpp"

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
      serials_(display_),
      hooks_({.wants_input =
                  [this](bool focus_in) {
                      note_input(true);
                      // What the desktop announces next comes with the focus.
                      focus_offer_ = focus_in;
                      return waiting_.has_value() || unread_selection_ || held_list_unanswered_;
                  },
              .after_input =
                  [this] {
                      if (held_list_unanswered_) set_held_list_again();
                      if (unread_selection_ && any_window_focused()) {
                          unread_selection_ = false;
                          learn();
                      }
                      place_waiting();
                  },
              .at_focus_out = [this] { ++disturbances_; }}) {
    owner_change_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
    keep_clipboard_types({.input_serial = [this] { return serials_.newest(); },
                          .restore_refused = [this] { set_held_list_again(); }});
}

WaylandClipboardWrites::~WaylandClipboardWrites() {
    *alive_ = false;
    stop_keeping_clipboard_types();
    g_signal_handler_disconnect(clipboard_, owner_change_);
    allow_script_clipboard_writes(true);
}

void WaylandClipboardWrites::write(const FileListTexts& list, std::function<void(Result<ClipboardWrite>)> done) {
    // A seat without devices never gives the input a selection needs.
    if (!seat_gives_input(display_)) return done(fail(kNoInputSeat));
    waiting_ = Waiting{++lists_, list, Clock::now() + kWaitingLife, std::nullopt, false, false};
    const std::uint64_t number = waiting_->number;
    if (!any_window_focused()) {
        wait_from_known();
        return done(ClipboardWrite::WaitsForFocus);
    }
    // Our own selection (a list, or a page's copy) is still the clipboard,
    // set with the newest input there is: a desktop that wants newer input
    // would refuse this one, and GTK gives up what it holds as it asks,
    // which empties the clipboard (or leaves a copy of one type). So it
    // waits for input.
    if (!input_since_placed_ && own_list_is_held()) {
        wait_from_known();
        return done(ClipboardWrite::WaitsForInput);
    }
    placing_ = true;
    attempt(list, [this, number, done = std::move(done)](bool placed) {
        if (!waiting_ || waiting_->number != number) {
            end_placing();
            return done(ClipboardWrite::Placed);
        }
        if (placed) {
            end_placing();
            waiting_.reset();
            return done(ClipboardWrite::Placed);
        }
        // We had the focus: the compositor wants input newer than the
        // input behind the last selection it took. The attempt may have
        // changed the clipboard (given up what GTK held): what it holds
        // now is what later input must find.
        end_placing();
        waiting_->before_pending = true;
        observe([this, number](ClipboardFingerprint now, bool whole) {
            fill_before(number, whole ? std::optional(std::move(now)) : std::nullopt);
        });
        done(ClipboardWrite::WaitsForInput);
    });
}

void WaylandClipboardWrites::on_owner_change(GtkClipboard*, GdkEvent*, gpointer self) {
    auto* writes = static_cast<WaylandClipboardWrites*>(self);
    if (!any_window_focused()) {
        writes->unread_selection_ = true;  // read at the next focus
        return;
    }
    // Neither the offer that comes with a focus nor our own (a list, a
    // page's copy): another program copied as it took the focus from us.
    // It is no part of what the clipboard held before the focus left.
    if (!writes->focus_offer_ &&
        gdk_selection_owner_get_for_display(writes->display_, GDK_SELECTION_CLIPBOARD) == nullptr) {
        ++writes->disturbances_;
        return;
    }
    writes->learn();
}

// Reads the clipboard; whole tells whether all of it came while one of our
// windows had focus, with no other program's copy announced meanwhile: a
// compositor may answer a read of a superseded offer with the newer
// selection, or end the offer. A type left unread (too large to compare,
// or its read ended without content) is not read again while the same
// types are offered, also where the read that left it was cut short: its
// owner may have sent much of it, and a read at every focus would have it
// sent again each time.
void WaylandClipboardWrites::observe(Observed done) {
    const std::uint64_t disturbances = disturbances_;
    reads_.read_fingerprint(left_unread_, [this, alive = alive_, disturbances, done = std::move(done)](
                                            ClipboardFingerprint seen) {
        if (!*alive) return;
        if (!seen.left_unread.empty()) {
            if (seen.types != left_unread_.types) left_unread_ = ClipboardFingerprint{seen.types, {}, {}};
            left_unread_.left_unread.insert(seen.left_unread.begin(), seen.left_unread.end());
        }
        done(std::move(seen), disturbances == disturbances_ && any_window_focused());
    });
}

// Reads the selection just announced while one of our windows has focus.
void WaylandClipboardWrites::learn() {
    if (learning_) {
        learn_again_ = true;
        return;
    }
    learning_ = true;
    observe([this](ClipboardFingerprint seen, bool whole) { learned(std::move(seen), whole); });
}

void WaylandClipboardWrites::learned(ClipboardFingerprint seen, bool whole) {
    learning_ = false;
    if (whole) {
        known_ = std::move(seen);
    } else if (!known_ || known_->types != seen.types) {
        // The focus left as it was read, or another program's copy came:
        // the types were announced while a window had focus, the content
        // may be another offer's. (Where the types are those known, what
        // was known stays: nothing shows the content changed.)
        seen.sums.clear();
        seen.left_unread.clear();
        if (seen.types.empty())
            known_.reset();
        else
            known_ = std::move(seen);
    }
    if (std::exchange(learn_again_, false)) {
        if (any_window_focused()) return learn();
        unread_selection_ = true;
    }
    if (waiting_ && waiting_->before_pending) fill_before(waiting_->number, known_);
    // A comparison that a newer selection cut short tries again, where
    // input has come since the client last set the clipboard.
    if (waiting_ && input_since_placed_ && any_window_focused()) place_waiting();
}

// The list waiting begins to wait from what the clipboard is known to hold,
// once a read of it in flight has ended.
void WaylandClipboardWrites::wait_from_known() {
    if (learning_)
        waiting_->before_pending = true;
    else
        waiting_->before = known_;
}

void WaylandClipboardWrites::fill_before(std::uint64_t number, std::optional<ClipboardFingerprint> before) {
    if (!waiting_ || waiting_->number != number) return;
    waiting_->before = std::move(before);
    waiting_->before_pending = false;
    if (!placing_ && std::exchange(waiting_->missed, false)) place_waiting();
}

// Sets the list and tells whether the compositor took it.
void WaylandClipboardWrites::attempt(const FileListTexts& list, std::function<void(bool)> done) {
    const std::string marker =
        "application/x-mirovane-clipboard-" + std::to_string(::getpid()) + "-" + std::to_string(++writes_);
    // No clipboard manager keeps a list here: GTK would merely offer other
    // programs a type named SAVE_TARGETS.
    auto held = own_clipboard_list(clipboard_, list, marker, false);
    if (!held) return done(false);
    note_input(false);
    owned_marker_ = marker;
    owned_list_ = list;
    list_held_ = std::move(held);
    held_list_unanswered_ = false;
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

// Sets the waiting list if one of our windows has focus and nothing shows
// that the clipboard changed since the list began to wait; drops it where
// another program has set the clipboard since, or its time is up.
void WaylandClipboardWrites::place_waiting() {
    if (!waiting_) return;
    if (placing_ || waiting_->before_pending) {
        waiting_->missed = true;
        return;
    }
    if (Clock::now() >= waiting_->until) {
        waiting_.reset();
        return;
    }
    if (!any_window_focused()) return;
    placing_ = true;
    read_clipboard_now(waiting_->number, std::nullopt);
}

// Compares the clipboard with what it held when the list numbered number
// began to wait, and sets the list where nothing shows a change. A change
// counts only where one of our windows had focus throughout the read, and
// once a second such read (earlier: the first) agrees; otherwise the next
// input compares again.
void WaylandClipboardWrites::read_clipboard_now(std::uint64_t number, std::optional<ClipboardFingerprint> earlier) {
    observe([this, number, earlier](ClipboardFingerprint now, bool whole) {
        const auto stop = [this] {
            end_placing();
            if (waiting_ && std::exchange(waiting_->missed, false)) place_waiting();
        };
        if (!waiting_ || waiting_->number != number) return stop();
        const std::optional<ClipboardFingerprint>& before = waiting_->before;
        const bool changed = before && shows_other_content(*before, now);
        if (!changed) {
            if (!any_window_focused()) return stop();  // the next focus tries again
            return attempt(waiting_->list, [this, number, stop](bool placed) {
                if (waiting_ && waiting_->number == number) {
                    if (placed) {
                        waiting_.reset();
                    } else {
                        // What the attempt left (GTK gave up what it held)
                        // is what later input must find.
                        waiting_->before_pending = true;
                        observe([this, number](ClipboardFingerprint now, bool whole) {
                                    fill_before(number, whole ? std::optional(std::move(now)) : std::nullopt);
                                });
                    }
                }
                stop();
            });
        }
        if (!whole) return stop();
        if (!earlier) return read_clipboard_now(number, std::move(now));
        if (shows_other_content(*earlier, now) || shows_other_content(now, *earlier)) return stop();
        log_line("[clipboard] a waiting file list was dropped: something else was copied since it began to wait");
        waiting_.reset();
        end_placing();
    });
}

// The page set another selection after input newer than the list held: GDK
// no longer answers for the list, and the list is set again at once with
// that input (clipboard_types_kept.hpp); where no window has focus, or a
// list is being set, at the next input.
void WaylandClipboardWrites::set_held_list_again() {
    held_list_unanswered_ = false;
    if (!list_held_ || !*list_held_) return;
    // A list being set may be the one held: it is set again once that ends.
    if (placing_ || !any_window_focused()) {
        held_list_unanswered_ = true;
        return;
    }
    // A list waiting takes its place at the next input in any case.
    if (waiting_) return;
    placing_ = true;
    attempt(owned_list_, [this](bool placed) {
        end_placing();
        if (!placed) log_line("[clipboard] the file list held could not be set again: the desktop refused it");
        if (waiting_ && std::exchange(waiting_->missed, false)) place_waiting();
    });
}

void WaylandClipboardWrites::end_placing() {
    placing_ = false;
    if (held_list_unanswered_) set_held_list_again();
}

bool WaylandClipboardWrites::own_list_is_held() const {
    return !owned_marker_.empty() && gdk_selection_owner_get_for_display(display_, GDK_SELECTION_CLIPBOARD) != nullptr;
}

void WaylandClipboardWrites::note_input(bool came) {
    input_since_placed_ = came;
    allow_script_clipboard_writes(came);
}

}  // namespace mv::platform
