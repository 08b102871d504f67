// A program that copies text as soon as its window gets the keyboard focus,
// as some programs do, and keeps the focus until it is ended:
//   focus_copier TEXT
// It maps a small window (which the compositor gives the focus), sets the
// clipboard to TEXT as text/plain;charset=utf-8 at its first focus, and
// prints "copied". The line "hide" on standard input unmaps the window (the
// focus goes back) while the program keeps the clipboard.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

bool g_copied = false;

void on_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer text) {
    const auto* bytes = static_cast<const guchar*>(text);
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, bytes,
                           static_cast<gint>(std::strlen(static_cast<const char*>(text))));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer text) {
    if (g_copied) return FALSE;
    g_copied = true;
    // One type only, as a plain program offers it.
    static const GtkTargetEntry target = {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0};
    gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &target, 1, on_get, nullptr, text);
    std::printf("copied\n");
    std::fflush(stdout);
    return FALSE;
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer window) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return FALSE;
    if (g_str_has_prefix(line, "hide")) gtk_widget_hide(static_cast<GtkWidget*>(window));
    g_free(line);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv) || argc != 2) {
        std::fprintf(stderr, "usage: focus_copier TEXT (on a display)\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), argv[1]);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    GIOChannel* commands = g_io_channel_unix_new(0);
    g_io_add_watch(commands, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, window);
    gtk_main();
    return 0;
}
