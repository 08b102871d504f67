// The native file dialogs on GTK: GtkFileChooserNative, created and shown on
// the UI thread, answered through its "response" signal. The caller's thread
// only holds a future; no nested main loop ever runs.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_dialogs.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/ui_thread_post.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;

// The local path of a GFile; nothing for items without one (virtual places).
std::optional<fs::path> local_path(GFile* file) {
    if (file == nullptr) return std::nullopt;
    g_autofree gchar* path = g_file_get_path(file);
    if (path == nullptr) return std::nullopt;
    return fs::path(path);
}

std::optional<PathList> chosen_files(GtkFileChooser* chooser) {
    g_autoslist(GFile) files = gtk_file_chooser_get_files(chooser);
    PathList paths;
    bool every_item_local = true;
    for (GSList* item = files; item != nullptr; item = item->next) {
        auto path = local_path(G_FILE(item->data));
        if (!path) {
            every_item_local = false;
            break;
        }
        paths.push_back(std::move(*path));
    }
    if (!every_item_local) return std::nullopt;
    return paths;
}

std::optional<fs::path> chosen_file(GtkFileChooser* chooser) {
    g_autoptr(GFile) file = gtk_file_chooser_get_file(chooser);
    return local_path(file);
}

// What every dialog of one FileDialogs shares. The requests not shown yet
// are its owner's: when the FileDialogs goes, they are dropped unshown (the
// window finder may reach into what has gone with it). A dialog already
// shown stays open and answers.
struct Framing {
    std::string title;
    NativeViewFinder find_view;
    // The sources of the requests not shown yet. The lock is held while a
    // dialog is being built, so that its owner cannot go meanwhile.
    std::mutex mutex;
    std::vector<SourceRef> waiting;
};

// The top-level window holding the labelled window's view; null when that
// window has gone or is going.
GtkWindow* parent_window(const Framing& framing, const std::string& window_label) {
    if (!framing.find_view) return nullptr;
    auto* view = static_cast<GtkWidget*>(framing.find_view(window_label));
    if (view == nullptr || !GTK_IS_WIDGET(view)) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(view);
    if (!GTK_IS_WINDOW(top) || !gtk_widget_is_toplevel(top) || gtk_widget_in_destruction(top)) return nullptr;
    return GTK_WINDOW(top);
}

// One dialog request: how to build it and where its answer goes. Owned by
// its source until the dialog is shown, then by the dialog's "response"
// handler; whoever drops it unanswered answers nothing, so its future is
// always set.
template <class Value>
struct Request {
    std::shared_ptr<Framing> framing;
    std::string window_label;
    GtkFileChooserAction action;
    std::string default_name;  // save only
    std::optional<Value> (*read)(GtkFileChooser*);
    std::promise<std::optional<Value>> promise;
    bool answered = false;

    void answer(std::optional<Value> value) {
        if (answered) return;
        answered = true;
        promise.set_value(std::move(value));
    }
    ~Request() { answer(std::nullopt); }
};

template <class Value>
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<Request<Value>*>(data);
    std::optional<Value> value;
    if (response == GTK_RESPONSE_ACCEPT) value = request->read(GTK_FILE_CHOOSER(dialog));
    request->answer(std::move(value));
    // The dialog goes once its signal has been handled, and the request with
    // its handler.
    g_object_unref(dialog);
}

// Takes source off the framing's waiting list; false when the owner dropped
// it first.
bool take_waiting(Framing& framing, GSource* source) {
    auto found = std::find_if(framing.waiting.begin(), framing.waiting.end(),
                              [source](const SourceRef& waiting) { return waiting.get() == source; });
    if (found == framing.waiting.end()) return false;
    framing.waiting.erase(found);
    return true;
}

// Run by the request's source, which owns the request until its dialog
// takes it.
template <class Value>
void show_dialog(std::unique_ptr<Request<Value>>& posted) {
    Framing& framing = *posted->framing;
    std::lock_guard lock(framing.mutex);
    if (!take_waiting(framing, g_main_current_source())) return;
    const Request<Value>& request = *posted;
    // The parent is looked up now, on the UI thread: the asking window may
    // have closed since the request was made.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        framing.title.c_str(), parent_window(framing, request.window_label), request.action, nullptr, nullptr);
    if (native == nullptr) return;
    // Kept above its window, but every window stays usable meanwhile.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), FALSE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    if (request.action == GTK_FILE_CHOOSER_ACTION_OPEN) gtk_file_chooser_set_select_multiple(chooser, TRUE);
    if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // The operator is asked before a file they typed is replaced.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    }
    g_signal_connect_data(native, "response", G_CALLBACK(on_response<Value>), give_to_glib(std::move(posted)),
                          destroy_closure_data<Request<Value>>, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

template <class Value>
std::future<std::optional<Value>> request_dialog(const std::shared_ptr<Framing>& framing, std::string window_label,
                                                 GtkFileChooserAction action, std::string default_name,
                                                 std::optional<Value> (*read)(GtkFileChooser*)) {
    auto request =
        std::make_unique<Request<Value>>(framing, std::move(window_label), action, std::move(default_name), read);
    auto future = request->promise.get_future();
    // Posted under the lock, so that the dialog finds its source waiting.
    std::lock_guard lock(framing->mutex);
    framing->waiting.push_back(
        post_to_ui_thread([posted = std::move(request)]() mutable { show_dialog<Value>(posted); }));
    return future;
}

class GtkFileDialogs final : public FileDialogs {
public:
    explicit GtkFileDialogs(std::string title, NativeViewFinder find_view)
        : framing_(std::make_shared<Framing>()) {
        framing_->title = std::move(title);
        framing_->find_view = std::move(find_view);
    }
    // A source dropped before it ran drops its request, which answers
    // nothing.
    ~GtkFileDialogs() override {
        std::vector<SourceRef> waiting;
        {
            std::lock_guard lock(framing_->mutex);
            waiting.swap(framing_->waiting);
        }
        for (const SourceRef& source : waiting) withdraw(source);
    }
    GtkFileDialogs(const GtkFileDialogs&) = delete;
    GtkFileDialogs& operator=(const GtkFileDialogs&) = delete;

    std::future<std::optional<PathList>> open_files(std::string window_label) override {
        return request_dialog<PathList>(framing_, std::move(window_label), GTK_FILE_CHOOSER_ACTION_OPEN, {},
                                        chosen_files);
    }
    std::future<std::optional<fs::path>> pick_folder(std::string window_label) override {
        return request_dialog<fs::path>(framing_, std::move(window_label), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                        {}, chosen_file);
    }
    std::future<std::optional<fs::path>> save_file(std::string window_label, std::string default_name) override {
        return request_dialog<fs::path>(framing_, std::move(window_label), GTK_FILE_CHOOSER_ACTION_SAVE,
                                        std::move(default_name), chosen_file);
    }

private:
    std::shared_ptr<Framing> framing_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_file_dialogs(std::string title, NativeViewFinder find_view) {
    return std::make_unique<GtkFileDialogs>(std::move(title), std::move(find_view));
}

}  // namespace mv::platform
