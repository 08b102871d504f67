// The system clipboard on GTK (X11 or Wayland), for lists of files.
//
// GTK answers a clipboard read only through the UI thread's event loop, so a
// read can never wait for the owner's answer. Instead this backend keeps a
// view of the file list that the clipboard offers: each time the clipboard
// changes owner ("owner-change") it asks the owner, with GTK's asynchronous
// requests, for its targets and then for the file list, and stores the
// answer. A read takes the view on the UI thread (at once when called there,
// posted and waited for from the threads that run the clipboard commands);
// while the owner has not answered the latest request the view is busy.
// Where the display cannot report owner changes, each read asks anew and
// answers the view of the previous request.
//
// Writing takes ownership with gtk_clipboard_set_with_data on the UI thread
// (directly when called there) and serves the list on demand.
//
// Formats: "x-special/gnome-copied-files" ("copy", then one file URI per
// line, "\n" separated) and "text/uri-list" (RFC 2483: one URI per line,
// each ended by CRLF, "#" lines are comments).
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/gtk/ui_thread_wait.hpp"

namespace mv::platform {
namespace {

constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";
enum TargetInfo : guint { kGnomeInfo = 0, kUriListInfo = 1 };

// How long a read or write from another thread waits for the UI thread.
constexpr auto kUiThreadWait = std::chrono::seconds(2);

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The local path of a "file:" URI; nothing for other URIs.
bool append_local_path(std::string_view uri, std::vector<std::string>& paths) {
    if (uri.empty()) return false;
    const std::string text(uri);
    gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (path == nullptr) return false;
    paths.emplace_back(path);
    g_free(path);
    return true;
}

std::vector<std::string> paths_from_gnome_copied_files(std::string_view text) {
    std::vector<std::string> paths;
    const auto lines = split_lines(text);
    // The first line says "copy" or "cut"; a paste copies in both cases.
    for (std::size_t i = 1; i < lines.size(); ++i) append_local_path(lines[i], paths);
    return paths;
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    for (auto line : split_lines(text)) {
        if (line.empty() || line.front() == '#') continue;
        append_local_path(line, paths);
    }
    return paths;
}

// What we put on the clipboard, kept by GTK until another owner takes over.
struct OwnedList {
    std::vector<std::string> paths;
    std::string gnome_text;
    std::string uri_list_text;
};

Result<std::unique_ptr<OwnedList>> make_owned_list(const std::vector<std::string>& paths) {
    if (paths.empty()) return fail("no paths to place on clipboard");
    auto list = std::make_unique<OwnedList>();
    list->paths = paths;
    list->gnome_text = "copy";
    for (const auto& path : paths) {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (uri == nullptr) {
            std::string text = std::string("g_filename_to_uri: ") + (error ? error->message : "failed");
            if (error) g_error_free(error);
            return fail(std::move(text));
        }
        list->gnome_text += '\n';
        list->gnome_text += uri;
        list->uri_list_text += uri;
        list->uri_list_text += "\r\n";
        g_free(uri);
    }
    return list;
}

// Shared by the backend object and its requests in flight, so that a late
// answer never touches a destroyed backend.
struct View {
    std::mutex mutex;
    std::vector<std::string> paths;
    bool answered = false;        // the latest request has its answer
    std::uint64_t generation = 0; // bumped by each new request or write
};

struct Request {
    std::shared_ptr<View> view;
    std::uint64_t generation;
};

void store_answer(const Request& request, std::vector<std::string> paths) {
    std::lock_guard lock(request.view->mutex);
    if (request.generation != request.view->generation) return;  // a newer request or write decides
    request.view->paths = std::move(paths);
    request.view->answered = true;
}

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
    store_answer(*request, std::move(paths));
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
        store_answer(*request, {});
        return;
    }
    {
        std::lock_guard lock(request->view->mutex);
        if (request->generation != request->view->generation) return;
    }
    gtk_clipboard_request_contents(clipboard, has_gnome ? gnome : uri_list, on_contents, request.release());
}

void get_owned_list(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    const auto* list = static_cast<const OwnedList*>(owner);
    const std::string& text = info == kGnomeInfo ? list->gnome_text : list->uri_list_text;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

void clear_owned_list(GtkClipboard*, gpointer owner) { delete static_cast<OwnedList*>(owner); }

class GtkSystemClipboard final : public SystemClipboard {
public:
    GtkSystemClipboard()
        : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), view_(std::make_shared<View>()) {
        GdkDisplay* display = gtk_clipboard_get_display(clipboard_);
        notified_ = display != nullptr && gdk_display_supports_selection_notification(display);
        handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
        refresh();
    }

    ~GtkSystemClipboard() override { g_signal_handler_disconnect(clipboard_, handler_); }

    ClipboardFileList read_files() override {
        auto list = run_on_ui_thread([this] { return read_view(); }, kUiThreadWait);
        if (!list) return ClipboardFileList{.busy = true, .paths = {}};
        return std::move(*list);
    }

    Status write_files(const std::vector<std::string>& paths) override {
        auto owned = make_owned_list(paths);
        if (!owned) return fail(std::move(owned.error()));
        std::shared_ptr<OwnedList> list = std::move(*owned);
        auto placed = run_on_ui_thread([this, list] { return take_ownership(*list); }, kUiThreadWait);
        if (!placed) return fail("clipboard busy: the UI thread did not answer in time");
        return std::move(*placed);
    }

private:
    static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self) {
        static_cast<GtkSystemClipboard*>(self)->refresh();
    }

    // UI thread: asks the clipboard's owner anew; earlier requests become
    // stale. Unless keep_view, the view is busy until the answer comes.
    void refresh(bool keep_view = false) {
        auto* request = new Request{view_, 0};
        {
            std::lock_guard lock(view_->mutex);
            request->generation = ++view_->generation;
            if (!keep_view) view_->answered = false;
        }
        // The answer may come at once (we own the clipboard) or later.
        gtk_clipboard_request_targets(clipboard_, on_targets, request);
    }

    // Without owner-change signals: asks anew at each read, answering the
    // view of the previous request meanwhile; the first request is awaited.
    void refresh_unless_waiting() {
        {
            std::lock_guard lock(view_->mutex);
            if (!view_->answered) return;
        }
        refresh(true);
    }

    // UI thread: the view as the latest answer left it.
    ClipboardFileList read_view() {
        if (!notified_) refresh_unless_waiting();
        std::lock_guard lock(view_->mutex);
        ClipboardFileList list;
        if (!view_->answered) {
            list.busy = true;
            return list;
        }
        list.paths = view_->paths;
        return list;
    }

    // UI thread.
    Status take_ownership(const OwnedList& list) {
        static const GtkTargetEntry targets[] = {
            {const_cast<gchar*>(kGnomeCopiedFiles), 0, kGnomeInfo},
            {const_cast<gchar*>(kUriList), 0, kUriListInfo},
        };
        std::vector<std::string> paths = list.paths;
        auto* owned = new OwnedList(list);
        if (!gtk_clipboard_set_with_data(clipboard_, targets, G_N_ELEMENTS(targets), get_owned_list,
                                         clear_owned_list, owned)) {
            delete owned;
            return fail("gtk_clipboard_set_with_data: clipboard busy, ownership not taken");
        }
        // Let a clipboard manager keep the list once we exit.
        gtk_clipboard_set_can_store(clipboard_, targets, G_N_ELEMENTS(targets));
        std::lock_guard lock(view_->mutex);
        ++view_->generation;
        view_->paths = std::move(paths);
        view_->answered = true;
        return {};
    }

    GtkClipboard* clipboard_;
    std::shared_ptr<View> view_;
    bool notified_ = false;
    gulong handler_ = 0;
};

}  // namespace

std::unique_ptr<SystemClipboard> make_system_clipboard() { return std::make_unique<GtkSystemClipboard>(); }

}  // namespace mv::platform
