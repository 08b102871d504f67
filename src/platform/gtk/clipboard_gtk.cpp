// The system clipboard on GTK (X11 or Wayland), for lists of files: reads
// from any thread wait for the UI thread's answer (clipboard_reads.hpp);
// writes take ownership there, on Wayland by its own rules
// (wayland_clipboard_writes.hpp).
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gdk/gdkwayland.h>

#include "platform/clipboard.hpp"
#include "platform/gtk/clipboard_file_lists.hpp"
#include "platform/gtk/clipboard_ownership.hpp"
#include "platform/gtk/clipboard_reads.hpp"
#include "platform/gtk/ui_thread_wait.hpp"
#include "platform/gtk/wayland_clipboard_writes.hpp"

namespace mv::platform {
namespace {

// How long a read or write from another thread waits for the UI thread.
constexpr auto kUiThreadWait = std::chrono::seconds(2);

// Whether this thread may run the UI context's work itself (it owns it, or
// nobody does), and so must never wait for it.
bool runs_ui_context() {
    GMainContext* ui = g_main_context_default();
    if (g_main_context_is_owner(ui)) return true;
    if (!g_main_context_acquire(ui)) return false;
    g_main_context_release(ui);
    return true;
}

class GtkSystemClipboard final : public SystemClipboard {
public:
    GtkSystemClipboard() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), reads_(clipboard_) {
        GdkDisplay* display = gtk_clipboard_get_display(clipboard_);
        notified_ = display != nullptr && gdk_display_supports_selection_notification(display);
        has_seat_ = display != nullptr && gdk_display_get_default_seat(display) != nullptr;
        handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
        if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display) && has_seat_)
            wayland_ = std::make_unique<WaylandClipboardWrites>(clipboard_, reads_);
    }

    ~GtkSystemClipboard() override { g_signal_handler_disconnect(clipboard_, handler_); }

    ClipboardFileList read_files() override {
        if (runs_ui_context()) return has_seat_ ? reads_.read_now(notified_) : ClipboardFileList{};
        auto list = wait_for_ui_thread<ClipboardFileList>(
            [this](std::function<void(ClipboardFileList)> done) {
                if (!has_seat_) return done(ClipboardFileList{});
                reads_.read_fresh(notified_, std::move(done));
            },
            kUiThreadWait);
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
        // A list the desktop may still take is never answered as not set:
        // a write the UI thread has begun is waited for until the desktop's
        // answer, one it has not begun in time never starts.
        auto placed = wait_for_ui_thread_work<Result<ClipboardWrite>>(
            [this, list = std::move(*texts)](std::function<void(Result<ClipboardWrite>)> done) {
                write(list, std::move(done));
            },
            kUiThreadWait);
        if (!placed) return fail("clipboard busy: the UI thread did not answer in time");
        return std::move(*placed);
    }

private:
    static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self) {
        static_cast<GtkSystemClipboard*>(self)->reads_.mark_changed();
    }

    // UI thread.
    void write(const FileListTexts& list, std::function<void(Result<ClipboardWrite>)> done) {
        // Without a seat the toolkit has no data device to set the
        // selection through (and crashes trying).
        if (!has_seat_) return done(fail(kNoInputSeat));
        if (wayland_) return wayland_->write(list, std::move(done));
        // Let a clipboard manager keep the list once we exit (X11 has one
        // that asks).
        if (!own_clipboard_list(clipboard_, list, {}, true))
            return done(fail("gtk_clipboard_set_with_data: clipboard busy, ownership not taken"));
        reads_.mark_changed();
        done(ClipboardWrite::Placed);
    }

    GtkClipboard* clipboard_;
    ClipboardReads reads_;
    bool notified_ = false;
    bool has_seat_ = false;
    gulong handler_ = 0;
    std::unique_ptr<WaylandClipboardWrites> wayland_;  // Wayland with a seat only
};

}  // namespace

std::unique_ptr<SystemClipboard> make_system_clipboard() { return std::make_unique<GtkSystemClipboard>(); }

}  // namespace mv::platform
