// The system clipboard on GTK (X11 or Wayland), for lists of files.
//
// Reading. GTK answers a clipboard read only through the UI thread's event
// loop, with asynchronous requests (targets, then the list). One request is
// in flight at a time: on Wayland, overlapping requests for one selection can
// come back one empty and one with the data. A read from another thread
// waits for the answer of a request that started after the clipboard last
// changed ("owner-change"), and on displays that do not report changes
// (Wayland) for one that started after the read was asked for. A read on the
// UI thread cannot wait: it answers the newest complete answer, or busy.
//
// Writing takes ownership with gtk_clipboard_set_with_data on the UI thread
// and serves the list on demand. A Wayland compositor takes a new selection
// only from the client in focus, with an input serial newer than the last
// selection's, and GTK never learns of a silent refusal. So on Wayland a list
// is set only while one of our windows has focus, with a type unique to the
// write, and counts as placed once the selection the compositor announces
// back to us offers that type (see announced_selection.hpp). Otherwise the
// list waits, and is set at the next focus, click or key press in one of our
// windows, unless the clipboard then holds something other than when the
// list began to wait (another program set it meanwhile: the newer clipboard
// stays) or kWaitingLife has passed.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gdk/gdkwayland.h>

#include "platform/clipboard.hpp"
#include "platform/gtk/announced_selection.hpp"
#include "platform/gtk/clipboard_file_lists.hpp"
#include "platform/gtk/clipboard_fingerprint.hpp"
#include "platform/gtk/ui_thread_wait.hpp"

namespace mv::platform {
namespace {

enum TargetInfo : guint { kGnomeInfo = 0, kUriListInfo = 1, kMarkerInfo = 2 };

// How long a read or write from another thread waits for the UI thread.
constexpr auto kUiThreadWait = std::chrono::seconds(2);
// A request whose owner has not answered by then is given up: the reads
// waiting for it are busy, and the next read asks anew.
constexpr guint kRequestPatienceMs = 5000;
constexpr auto kWaitingLife = std::chrono::minutes(kWaitingListMinutes);

// What we put on the clipboard is kept by GTK until another owner takes over.
void get_owned_list(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    const auto* list = static_cast<const FileListTexts*>(owner);
    const std::string empty;
    const std::string& text = info == kGnomeInfo     ? list->gnome_text
                              : info == kUriListInfo ? list->uri_list_text
                                                     : empty;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

void clear_owned_list(GtkClipboard*, gpointer owner) { delete static_cast<FileListTexts*>(owner); }

// One read of the clipboard's file list: the state of requests in flight
// and of the reads waiting for them. UI thread only; shared with the
// requests in flight, so that a late answer never touches a gone backend.
struct ReadState {
    struct Waiter {
        std::uint64_t needs;  // answered by the request of this number or a later one
        std::function<void(ClipboardFileList)> answer;
    };
    GtkClipboard* clipboard = nullptr;
    bool changed = true;            // since the last request started
    bool in_flight = false;
    std::uint64_t started = 0;      // number of the last request started
    std::optional<std::vector<std::string>> newest;  // the newest complete answer
    std::vector<Waiter> waiters;
    guint patience = 0;             // the timer of the request in flight
    // Fingerprint reads take turns with the list requests: on Wayland,
    // overlapping requests can come back one empty and one with the data.
    bool other_in_flight = false;
    std::vector<std::function<void()>> others;
};

void start_request(const std::shared_ptr<ReadState>& state);

// Starts what waits for the clipboard once nothing else asks it.
void resume(const std::shared_ptr<ReadState>& state, bool restart_reads) {
    if (state->in_flight || state->other_in_flight) return;
    if (!state->others.empty()) {
        auto next = std::move(state->others.front());
        state->others.erase(state->others.begin());
        next();
    } else if (restart_reads && !state->waiters.empty()) {
        start_request(state);
    }
}

// Reads the clipboard's fingerprint in turn with the list requests.
void read_fingerprint(const std::shared_ptr<ReadState>& state, std::function<void(ClipboardFingerprint)> done) {
    auto start = [state, done = std::move(done)] {
        state->other_in_flight = true;
        read_clipboard_fingerprint(state->clipboard, [state, done](ClipboardFingerprint fingerprint) {
            state->other_in_flight = false;
            done(std::move(fingerprint));
            resume(state, true);
        });
    };
    if (state->in_flight || state->other_in_flight)
        state->others.push_back(std::move(start));
    else
        start();
}

// The request numbered request has its answer (nothing: given up).
void finish_request(const std::shared_ptr<ReadState>& state, std::uint64_t request,
                    std::optional<std::vector<std::string>> paths) {
    if (!state->in_flight || request != state->started) return;  // given up earlier
    state->in_flight = false;
    if (state->patience != 0) {
        g_source_remove(state->patience);
        state->patience = 0;
    }
    ClipboardFileList list;
    if (paths) {
        state->newest = *paths;
        list.paths = std::move(*paths);
    } else {
        state->changed = true;
        list.busy = true;
    }
    std::vector<ReadState::Waiter> waiting;
    for (auto& waiter : state->waiters) {
        if (waiter.needs <= request)
            waiter.answer(list);
        else
            waiting.push_back(std::move(waiter));
    }
    state->waiters = std::move(waiting);
    resume(state, paths.has_value());
}

struct Request {
    std::shared_ptr<ReadState> state;
    std::uint64_t number;
};

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
    std::unique_ptr<Request> request(static_cast<Request*>(user_data));
    std::vector<std::string> paths;
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length > 0) {
        const std::string_view text(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                    static_cast<std::size_t>(length));
        gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
        paths = std::string_view(target) == kGnomeCopiedFiles ? paths_from_gnome_copied_files(text)
                                                              : paths_from_uri_list(text);
        g_free(target);
    }
    finish_request(request->state, request->number, std::move(paths));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data) {
    std::unique_ptr<Request> request(static_cast<Request*>(user_data));
    const GdkAtom gnome = gdk_atom_intern_static_string(kGnomeCopiedFiles);
    const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
    bool has_gnome = false, has_uri_list = false;
    for (gint i = 0; atoms != nullptr && i < count; ++i) {
        has_gnome = has_gnome || atoms[i] == gnome;
        has_uri_list = has_uri_list || atoms[i] == uri_list;
    }
    if (!has_gnome && !has_uri_list) {
        finish_request(request->state, request->number, std::vector<std::string>{});
        return;
    }
    if (!request->state->in_flight || request->number != request->state->started) return;
    gtk_clipboard_request_contents(clipboard, has_gnome ? gnome : uri_list, on_contents, request.release());
}

void start_request(const std::shared_ptr<ReadState>& state) {
    state->in_flight = true;
    state->changed = false;
    const std::uint64_t number = ++state->started;
    state->patience = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kRequestPatienceMs,
        [](gpointer data) -> gboolean {
            auto* request = static_cast<Request*>(data);
            request->state->patience = 0;
            finish_request(request->state, request->number, std::nullopt);
            return G_SOURCE_REMOVE;
        },
        new Request{state, number}, [](gpointer data) { delete static_cast<Request*>(data); });
    // The answer may come at once (we own the clipboard) or later.
    gtk_clipboard_request_targets(state->clipboard, on_targets, new Request{state, number});
}

// Whether this thread may run the UI context's work itself (it owns it, or
// nobody does), and so must never wait for it.
bool runs_ui_context() {
    GMainContext* ui = g_main_context_default();
    if (g_main_context_is_owner(ui)) return true;
    if (!g_main_context_acquire(ui)) return false;
    g_main_context_release(ui);
    return true;
}

bool any_window_focused() {
    GList* windows = gtk_window_list_toplevels();
    bool focused = false;
    for (GList* item = windows; item != nullptr && !focused; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        focused = gtk_window_is_active(window) || gtk_window_has_toplevel_focus(window);
    }
    g_list_free(windows);
    return focused;
}

// A seat with an input device (a headless compositor may offer one without
// any): the selection is set through it, after its input. GDK's seat has a
// logical pointer and keyboard in any case; the devices behind them are
// its slaves.
bool seat_gives_input(GdkDisplay* display) {
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    if (seat == nullptr) return false;
    GList* devices = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_ALL);
    const bool any = devices != nullptr;
    g_list_free(devices);
    return any;
}

class GtkSystemClipboard final : public SystemClipboard {
public:
    GtkSystemClipboard()
        : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), reads_(std::make_shared<ReadState>()) {
        reads_->clipboard = clipboard_;
        display_ = gtk_clipboard_get_display(clipboard_);
        notified_ = display_ != nullptr && gdk_display_supports_selection_notification(display_);
        has_seat_ = display_ != nullptr && gdk_display_get_default_seat(display_) != nullptr;
        handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
        if (display_ != nullptr && GDK_IS_WAYLAND_DISPLAY(display_) && has_seat_) {
            announced_ = std::make_unique<AnnouncedSelection>();
            for (const char* signal : {"focus-in-event", "key-press-event", "button-press-event"}) {
                const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
                hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, on_input, this, nullptr));
            }
            const guint id = g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET);
            hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, on_focus_out, this, nullptr));
        }
    }

    ~GtkSystemClipboard() override {
        g_signal_handler_disconnect(clipboard_, handler_);
        for (auto [signal, hook] : hooks_) g_signal_remove_emission_hook(signal, hook);
        for (guint* idle : {&retry_, &snapshot_idle_})
            if (*idle != 0) g_source_remove(*idle);
        *alive_ = false;
        // Reads still waiting are answered busy by their own time limit.
        reads_->waiters.clear();
        reads_->others.clear();
    }

    ClipboardFileList read_files() override {
        if (runs_ui_context()) return read_now();
        auto list = wait_for_ui_thread<ClipboardFileList>(
            [this](std::function<void(ClipboardFileList)> done) { read_fresh(std::move(done)); }, kUiThreadWait);
        if (!list) return ClipboardFileList{.busy = true, .paths = {}};
        return std::move(*list);
    }

    Result<ClipboardWrite> write_files(const std::vector<std::string>& paths) override {
        auto texts = make_file_list_texts(paths);
        if (!texts) return fail(std::move(texts.error()));
        if (runs_ui_context()) {
            // This thread cannot wait for an answer that comes through the
            // UI thread's event loop (the Wayland compositor's).
            auto now = std::make_shared<std::optional<Result<ClipboardWrite>>>();
            write(*texts, [now](Result<ClipboardWrite> placed) { *now = std::move(placed); });
            if (!*now) return fail("clipboard busy: the desktop's answer cannot be awaited on the UI thread");
            return std::move(**now);
        }
        auto placed = wait_for_ui_thread<Result<ClipboardWrite>>(
            [this, list = std::move(*texts)](std::function<void(Result<ClipboardWrite>)> done) {
                write(list, std::move(done));
            },
            kUiThreadWait);
        if (!placed) return fail("clipboard busy: the UI thread did not answer in time");
        return std::move(*placed);
    }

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

    static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self) {
        static_cast<GtkSystemClipboard*>(self)->reads_->changed = true;
    }

    // UI thread: a read that waits for an answer the clipboard gives now.
    void read_fresh(std::function<void(ClipboardFileList)> done) {
        if (!has_seat_) return done(ClipboardFileList{});
        ReadState& state = *reads_;
        if (!notified_) state.changed = true;
        if (!state.changed && !state.in_flight && state.newest)
            return done(ClipboardFileList{.busy = false, .paths = *state.newest});
        state.waiters.push_back({state.changed ? state.started + 1 : state.started, std::move(done)});
        if (!state.in_flight && !state.other_in_flight) start_request(reads_);
    }

    // UI thread: the newest complete answer, asking anew where it may be old.
    ClipboardFileList read_now() {
        if (!has_seat_) return {};
        ReadState& state = *reads_;
        if (!notified_) state.changed = true;
        if (!state.in_flight && !state.other_in_flight && state.changed) start_request(reads_);
        const bool current = !state.changed && !state.in_flight;
        // Where changes are not reported every answer may be old: it is the
        // best there is without waiting.
        if ((current || !notified_) && state.newest)
            return ClipboardFileList{.busy = false, .paths = *state.newest};
        return ClipboardFileList{.busy = true, .paths = {}};
    }

    // UI thread.
    void write(const FileListTexts& list, std::function<void(Result<ClipboardWrite>)> done) {
        // Without a seat the toolkit has no data device to set the
        // selection through (and crashes trying); a seat without devices
        // never gives the input a selection needs.
        if (!has_seat_ || (announced_ && !seat_gives_input(display_)))
            return done(fail("no clipboard: the desktop has no input seat"));
        if (!announced_) {
            if (!take_ownership(list, {}))
                return done(fail("gtk_clipboard_set_with_data: clipboard busy, ownership not taken"));
            return done(ClipboardWrite::Placed);
        }
        waiting_ = Waiting{++lists_, list, Clock::now() + kWaitingLife, std::nullopt, false};
        const std::uint64_t number = waiting_->number;
        if (!any_window_focused()) {
            note_state_before(number);
            return done(ClipboardWrite::WaitsForFocus);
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

    // UI thread: what the clipboard held when the list numbered number
    // began to wait, though it has no focus: as the clipboard was when our
    // windows last had focus (a Wayland client learns of no change while
    // none of its windows has focus).
    void note_state_before(std::uint64_t number) {
        if (snapshot_in_flight_) return;  // filled in when it comes
        if (last_seen_) {
            waiting_->before = *last_seen_;
            return;
        }
        fingerprint_now(number);
    }

    void fingerprint_now(std::uint64_t number) {
        read_fingerprint(reads_, [this, alive = alive_, number](ClipboardFingerprint fingerprint) {
            if (!*alive || !waiting_ || waiting_->number != number) return;
            waiting_->before = std::move(fingerprint);
            if (std::exchange(waiting_->missed, false)) place_waiting();
        });
    }

    // UI thread, Wayland: sets the list and tells whether the compositor
    // took it.
    void attempt(const FileListTexts& list, std::function<void(bool)> done) {
        const std::string marker =
            "application/x-mirovane-clipboard-" + std::to_string(::getpid()) + "-" + std::to_string(++writes_);
        if (!take_ownership(list, marker)) return done(false);
        announced_->read_types([this, alive = alive_, marker, done = std::move(done)](
                                   std::optional<std::vector<std::string>> types) {
            if (!*alive) return;
            const bool placed = types && std::find(types->begin(), types->end(), marker) != types->end();
            // Refused or ignored. Where GTK still takes itself for the owner,
            // it would answer reads with a list the desktop does not hold.
            if (!placed && owned_marker_ == marker &&
                gdk_selection_owner_get_for_display(display_, GDK_SELECTION_CLIPBOARD) != nullptr)
                gtk_clipboard_clear(clipboard_);
            reads_->changed = true;
            done(placed);
        });
    }

    // UI thread, Wayland: sets the waiting list if one of our windows has
    // focus and the clipboard still holds what it held when the list began
    // to wait; drops it where another program has set the clipboard since,
    // or its time is up.
    void place_waiting() {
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
        read_fingerprint(reads_, [this, alive = alive_, number](ClipboardFingerprint now) {
            if (!*alive) return;
            if (!waiting_ || waiting_->number != number) {
                placing_ = false;
                return;
            }
            if (!now || *waiting_->before != now) {
                placing_ = false;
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

    // UI thread.
    bool take_ownership(const FileListTexts& list, const std::string& marker) {
        std::vector<GtkTargetEntry> targets = {
            {const_cast<gchar*>(kGnomeCopiedFiles), 0, kGnomeInfo},
            {const_cast<gchar*>(kUriList), 0, kUriListInfo},
        };
        if (!marker.empty()) targets.push_back({const_cast<gchar*>(marker.c_str()), 0, kMarkerInfo});
        auto* owned = new FileListTexts(list);
        if (!gtk_clipboard_set_with_data(clipboard_, targets.data(), static_cast<guint>(targets.size()),
                                         get_owned_list, clear_owned_list, owned)) {
            delete owned;
            return false;
        }
        owned_marker_ = marker;
        // Let a clipboard manager keep the list once we exit. Only X11 has
        // one that asks: on Wayland GTK would merely offer other programs
        // a type named SAVE_TARGETS.
        if (announced_ == nullptr) gtk_clipboard_set_can_store(clipboard_, targets.data(), 2);
        reads_->changed = true;
        return true;
    }

    // Focus, a click or a key press in one of our windows: a new input
    // serial, the moment to set a list that waits. Set after the event.
    static gboolean on_input(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
        auto* self = static_cast<GtkSystemClipboard*>(data);
        if (self->waiting_ && self->retry_ == 0) {
            self->retry_ = g_idle_add(
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<GtkSystemClipboard*>(data);
                    self->retry_ = 0;
                    self->place_waiting();
                    return G_SOURCE_REMOVE;
                },
                self);
        }
        return TRUE;  // stay hooked
    }

    // A window lost the focus: once none of ours has it, what the clipboard
    // holds is noted, for a list that begins to wait before focus returns.
    static gboolean on_focus_out(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
        auto* self = static_cast<GtkSystemClipboard*>(data);
        if (self->snapshot_idle_ == 0) {
            self->snapshot_idle_ = g_idle_add(
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<GtkSystemClipboard*>(data);
                    self->snapshot_idle_ = 0;
                    self->note_clipboard_at_focus_out();
                    return G_SOURCE_REMOVE;
                },
                self);
        }
        return TRUE;  // stay hooked
    }

    void note_clipboard_at_focus_out() {
        if (any_window_focused() || snapshot_in_flight_) return;
        snapshot_in_flight_ = true;
        read_fingerprint(reads_, [this, alive = alive_](ClipboardFingerprint fingerprint) {
            if (!*alive) return;
            snapshot_in_flight_ = false;
            last_seen_ = fingerprint;
            if (waiting_ && !waiting_->before) {
                waiting_->before = std::move(fingerprint);
                if (std::exchange(waiting_->missed, false)) place_waiting();
            }
        });
    }

    GtkClipboard* clipboard_;
    GdkDisplay* display_ = nullptr;
    std::shared_ptr<ReadState> reads_;
    bool notified_ = false;
    bool has_seat_ = false;
    gulong handler_ = 0;
    std::unique_ptr<AnnouncedSelection> announced_;  // Wayland only
    std::vector<std::pair<guint, gulong>> hooks_;
    std::optional<Waiting> waiting_;
    std::uint64_t lists_ = 0;
    std::uint64_t writes_ = 0;
    std::string owned_marker_;
    bool placing_ = false;
    bool snapshot_in_flight_ = false;
    std::optional<ClipboardFingerprint> last_seen_;  // at the last focus-out
    guint retry_ = 0;
    guint snapshot_idle_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<SystemClipboard> make_system_clipboard() { return std::make_unique<GtkSystemClipboard>(); }

}  // namespace mv::platform
