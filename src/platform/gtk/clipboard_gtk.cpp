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
// selection's; GTK never learns of a silent refusal. So on Wayland a list
// is set only while one of our windows has focus, and the compositor's
// answer is checked through a data device of our own: the list offers a type
// unique to the write, and the write is placed once the compositor announces
// a selection with that type. Otherwise the list waits and is set again at
// the next focus, click or key press in one of our windows.
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/gtk/clipboard_file_lists.hpp"
#include "platform/gtk/ui_thread_wait.hpp"
#include "platform/gtk/wayland_selection_watch.hpp"

namespace mv::platform {
namespace {

enum TargetInfo : guint { kGnomeInfo = 0, kUriListInfo = 1, kMarkerInfo = 2 };

// How long a read or write from another thread waits for the UI thread.
constexpr auto kUiThreadWait = std::chrono::seconds(2);
// A request whose owner has not answered by then is given up: the reads
// waiting for it are busy, and the next read asks anew.
constexpr guint kRequestPatienceMs = 5000;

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
};

void start_request(const std::shared_ptr<ReadState>& state);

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
    if (paths && !state->waiters.empty()) start_request(state);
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

class GtkSystemClipboard final : public SystemClipboard {
public:
    GtkSystemClipboard()
        : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), reads_(std::make_shared<ReadState>()) {
        reads_->clipboard = clipboard_;
        display_ = gtk_clipboard_get_display(clipboard_);
        notified_ = display_ != nullptr && gdk_display_supports_selection_notification(display_);
        has_seat_ = display_ != nullptr && gdk_display_get_default_seat(display_) != nullptr;
        watch_ = WaylandSelectionWatch::create(display_);
        handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
        if (watch_) {
            for (const char* signal : {"focus-in-event", "key-press-event", "button-press-event"}) {
                const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
                hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, on_input, this, nullptr));
            }
        }
    }

    ~GtkSystemClipboard() override {
        g_signal_handler_disconnect(clipboard_, handler_);
        for (auto [signal, hook] : hooks_) g_signal_remove_emission_hook(signal, hook);
        if (retry_ != 0) g_source_remove(retry_);
        // Reads still waiting are answered busy by their own time limit.
        reads_->waiters.clear();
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
        auto placed = run_on_ui_thread([this, list = std::move(*texts)] { return write(list); }, kUiThreadWait);
        if (!placed) return fail("clipboard busy: the UI thread did not answer in time");
        return std::move(*placed);
    }

private:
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
        if (!state.in_flight) start_request(reads_);
    }

    // UI thread: the newest complete answer, asking anew where it may be old.
    ClipboardFileList read_now() {
        if (!has_seat_) return {};
        ReadState& state = *reads_;
        if (!notified_) state.changed = true;
        if (!state.in_flight && state.changed) start_request(reads_);
        const bool current = !state.changed && !state.in_flight;
        // Where changes are not reported every answer may be old: it is the
        // best there is without waiting.
        if ((current || !notified_) && state.newest)
            return ClipboardFileList{.busy = false, .paths = *state.newest};
        return ClipboardFileList{.busy = true, .paths = {}};
    }

    // UI thread.
    Result<ClipboardWrite> write(const FileListTexts& list) {
        // Without a seat the toolkit has no data device to set the
        // selection through (and crashes trying).
        if (!has_seat_) return fail("no clipboard: the desktop has no input seat");
        if (!watch_) {
            if (!take_ownership(list, {}))
                return fail("gtk_clipboard_set_with_data: clipboard busy, ownership not taken");
            return ClipboardWrite::Placed;
        }
        waiting_ = list;
        return place_waiting() ? ClipboardWrite::Placed : ClipboardWrite::Deferred;
    }

    // UI thread, Wayland: sets the waiting list if one of our windows has
    // focus, and keeps it waiting unless the compositor took it.
    bool place_waiting() {
        if (!waiting_ || !any_window_focused()) return false;
        const std::string marker =
            "application/x-mirovane-clipboard-" + std::to_string(::getpid()) + "-" + std::to_string(++writes_);
        if (take_ownership(*waiting_, marker) && watch_->selection_offers(marker)) {
            waiting_.reset();
            return true;
        }
        // Refused or ignored. Where GTK still takes itself for the owner,
        // it would answer reads with a list the desktop does not hold.
        if (gdk_selection_owner_get_for_display(display_, GDK_SELECTION_CLIPBOARD) != nullptr)
            gtk_clipboard_clear(clipboard_);
        reads_->changed = true;
        return false;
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
        // Let a clipboard manager keep the list once we exit.
        gtk_clipboard_set_can_store(clipboard_, targets.data(), 2);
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

    GtkClipboard* clipboard_;
    GdkDisplay* display_ = nullptr;
    std::shared_ptr<ReadState> reads_;
    bool notified_ = false;
    bool has_seat_ = false;
    gulong handler_ = 0;
    std::unique_ptr<WaylandSelectionWatch> watch_;
    std::vector<std::pair<guint, gulong>> hooks_;
    std::optional<FileListTexts> waiting_;  // a list the desktop has not taken yet
    std::uint64_t writes_ = 0;
    guint retry_ = 0;
};

}  // namespace

std::unique_ptr<SystemClipboard> make_system_clipboard() { return std::make_unique<GtkSystemClipboard>(); }

}  // namespace mv::platform
