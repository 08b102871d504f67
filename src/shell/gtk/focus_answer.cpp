// Giving a window the keyboard focus, with an answer that says whether the
// desktop gave it. X11 takes the request as given. A Wayland compositor
// decides for itself: GTK asks it with an activation token tied to our last
// input where the compositor offers activation (mutter), and has no way to
// ask where it does not (weston); either way only the window's focus
// events tell what the compositor did.
#include <gdk/gdkwayland.h>

#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {
namespace {

// The compositor answers an activation within a few round trips.
constexpr guint kFocusPatienceMs = 1000;

constexpr const char* kNotGiven =
    "the desktop did not give the window the focus: on Wayland the desktop decides which window has the focus, "
    "and moves it to a program's window only on a request tied to recent input in that program";

struct FocusWait {
    platform::ObjectRef<GtkWindow> window;
    gulong handler = 0;
    guint patience = 0;
    std::function<void(Status)> done;

    void finish(Status status) {
        g_signal_handler_disconnect(window.get(), handler);
        if (patience != 0) g_source_remove(patience);
        done(std::move(status));
        delete this;
    }
};

void on_active(GObject* object, GParamSpec*, gpointer data) {
    if (gtk_window_is_active(GTK_WINDOW(object))) static_cast<FocusWait*>(data)->finish({});
}

}  // namespace

void GtkShellImpl::focus_with_answer(std::string_view label, std::function<void(Status)> done) {
    NativeWindow* native = find_window(label);
    if (native == nullptr) return done(fail(window_not_found(label)));
    GtkWindow* window = GTK_WINDOW(native->window);
    gtk_window_present(window);
    if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(native->window)) || gtk_window_is_active(window))
        return done({});
    auto* wait = new FocusWait{platform::ObjectRef<GtkWindow>::hold(window), 0, 0, std::move(done)};
    wait->handler = g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), wait);
    wait->patience = g_timeout_add(kFocusPatienceMs, [](gpointer data) -> gboolean {
        auto* wait = static_cast<FocusWait*>(data);
        wait->patience = 0;
        wait->finish(fail(kNotGiven));
        return G_SOURCE_REMOVE;
    }, wait);
}

}  // namespace mv::shell::gtk
