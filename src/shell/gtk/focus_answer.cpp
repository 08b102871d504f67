// Giving a window the keyboard focus, with an answer that says whether the
// desktop gave it. X11 takes the request as given. A Wayland compositor
// decides for itself: GTK asks it with an activation token tied to our last
// input where the compositor offers activation (mutter), and has no way to
// ask where it does not (weston); either way only the window's focus
// events tell what the compositor did.
#include <gdk/gdkwayland.h>

#include <memory>
#include <utility>

#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {
namespace {

// The compositor answers an activation within a few round trips.
constexpr guint kFocusPatienceMs = 1000;

constexpr const char* kNotGiven =
    "the desktop did not give the window the focus: on Wayland the desktop decides which window has the focus, "
    "and moves it to a program's window only on a request tied to recent input in that program";

// Owned by its patience source, which ends it once removed.
struct FocusWait {
    platform::ObjectRef<GtkWindow> window;
    gulong handler = 0;
    guint patience = 0;
    std::function<void(Status)> done;

    void finish(Status status) {
        // A window destroyed meanwhile has dropped its handlers already.
        if (g_signal_handler_is_connected(window.get(), handler)) g_signal_handler_disconnect(window.get(), handler);
        std::function<void(Status)> answer = std::move(done);
        // Ends this wait unless its source is the caller.
        if (patience != 0) g_source_remove(std::exchange(patience, 0));
        answer(std::move(status));
    }
};

void on_active(GObject* object, GParamSpec*, gpointer data) {
    if (gtk_window_is_active(GTK_WINDOW(object))) static_cast<FocusWait*>(data)->finish({});
}

gboolean on_patience_out(gpointer data) {
    auto* wait = static_cast<FocusWait*>(data);
    wait->patience = 0;
    wait->finish(fail(kNotGiven));
    return G_SOURCE_REMOVE;
}

}  // namespace

void GtkShellImpl::focus_with_answer(std::string_view label, std::function<void(Status)> done) {
    NativeWindow* native = find_window(label);
    if (native == nullptr) return done(fail(window_not_found(label)));
    GtkWindow* window = GTK_WINDOW(native->window);
    gtk_window_present(window);
    if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(native->window)) || gtk_window_is_active(window))
        return done({});
    auto owned = std::make_unique<FocusWait>(platform::ObjectRef<GtkWindow>::hold(window), 0, 0, std::move(done));
    FocusWait* wait = owned.get();
    wait->handler = g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), wait);
    wait->patience = g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusPatienceMs, on_patience_out,
                                        platform::give_to_glib(std::move(owned)),
                                        platform::destroy_glib_data<FocusWait>);
}

}  // namespace mv::shell::gtk
