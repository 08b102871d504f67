#include "platform/gtk/clipboard_reads.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/clipboard_file_lists.hpp"

namespace mv::platform {

namespace {

// A request whose owner has not answered by then is given up: the reads
// waiting for it are busy, and the next read asks anew.
constexpr guint kRequestPatienceMs = 5000;

}  // namespace

// The requests in flight and the reads waiting for them. UI thread only;
// shared with the requests in flight, so that a late answer never touches a
// gone backend.
struct ClipboardReadState {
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
    bool other_in_flight = false;   // a fingerprint read
    std::vector<std::function<void()>> others;
};

namespace {

void start_request(const std::shared_ptr<ClipboardReadState>& state);

// Starts what waits for the clipboard once nothing else asks it.
void resume(const std::shared_ptr<ClipboardReadState>& state, bool restart_reads) {
    if (state->in_flight || state->other_in_flight) return;
    if (!state->others.empty()) {
        auto next = std::move(state->others.front());
        state->others.erase(state->others.begin());
        next();
    } else if (restart_reads && !state->waiters.empty()) {
        start_request(state);
    }
}

// The request numbered request has its answer (nothing: given up).
void finish_request(const std::shared_ptr<ClipboardReadState>& state, std::uint64_t request,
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
    std::vector<ClipboardReadState::Waiter> waiting;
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
    std::shared_ptr<ClipboardReadState> state;
    std::uint64_t number;
};

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
    const std::unique_ptr<Request> request = take_from_glib<Request>(user_data);
    std::vector<std::string> paths;
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length > 0) {
        const std::string_view text(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                    static_cast<std::size_t>(length));
        g_autofree gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
        paths = std::string_view(target) == kGnomeCopiedFiles ? paths_from_gnome_copied_files(text)
                                                              : paths_from_uri_list(text);
    }
    finish_request(request->state, request->number, std::move(paths));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer user_data) {
    std::unique_ptr<Request> request = take_from_glib<Request>(user_data);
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
    gtk_clipboard_request_contents(clipboard, has_gnome ? gnome : uri_list, on_contents,
                                   give_to_glib(std::move(request)));
}

void start_request(const std::shared_ptr<ClipboardReadState>& state) {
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
        give_to_glib(std::make_unique<Request>(state, number)), destroy_glib_data<Request>);
    // The answer may come at once (we own the clipboard) or later.
    gtk_clipboard_request_targets(state->clipboard, on_targets, give_to_glib(std::make_unique<Request>(state, number)));
}

}  // namespace

ClipboardReads::ClipboardReads(GtkClipboard* clipboard) : state_(std::make_shared<ClipboardReadState>()) {
    state_->clipboard = clipboard;
}

ClipboardReads::~ClipboardReads() {
    state_->waiters.clear();
    state_->others.clear();
}

void ClipboardReads::mark_changed() { state_->changed = true; }

void ClipboardReads::read_fresh(bool notified, std::function<void(ClipboardFileList)> done) {
    ClipboardReadState& state = *state_;
    if (!notified) state.changed = true;
    if (!state.changed && !state.in_flight && state.newest)
        return done(ClipboardFileList{.busy = false, .paths = *state.newest});
    state.waiters.push_back({state.changed ? state.started + 1 : state.started, std::move(done)});
    if (!state.in_flight && !state.other_in_flight) start_request(state_);
}

ClipboardFileList ClipboardReads::read_now(bool notified) {
    ClipboardReadState& state = *state_;
    if (!notified) state.changed = true;
    if (!state.in_flight && !state.other_in_flight && state.changed) start_request(state_);
    const bool current = !state.changed && !state.in_flight;
    // Where changes are not reported every answer may be old: it is the
    // best there is without waiting.
    if ((current || !notified) && state.newest) return ClipboardFileList{.busy = false, .paths = *state.newest};
    return ClipboardFileList{.busy = true, .paths = {}};
}

void ClipboardReads::read_fingerprint(ClipboardFingerprint earlier, std::function<void(ClipboardFingerprint)> done) {
    auto start = [state = state_, earlier = std::move(earlier), done = std::move(done)] {
        state->other_in_flight = true;
        read_clipboard_fingerprint(state->clipboard, earlier, [state, done](ClipboardFingerprint fingerprint) {
            state->other_in_flight = false;
            done(std::move(fingerprint));
            resume(state, true);
        });
    };
    if (state_->in_flight || state_->other_in_flight)
        state_->others.push_back(std::move(start));
    else
        start();
}

}  // namespace mv::platform
