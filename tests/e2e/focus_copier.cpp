// A program that copies text as soon as its window gets the keyboard focus,
// as some programs do, and keeps the focus until it is ended:
//   focus_copier TYPE TEXT
// It maps a small window (which the compositor gives the focus), sets the
// clipboard to TEXT as TYPE at its first focus, and prints "copied".
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string g_text;
bool g_copied = false;

void on_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(g_text.data()), static_cast<gint>(g_text.size()));
}

void on_clear(GtkClipboard*, gpointer) {}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer type) {
    if (g_copied) return FALSE;
    g_copied = true;
    const GtkTargetEntry target = {static_cast<gchar*>(type), 0, 0};
    gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &target, 1, on_get, on_clear, nullptr);
    std::printf("copied\n");
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv) || argc != 3) {
        std::fprintf(stderr, "usage: focus_copier TYPE TEXT (on a display)\n");
        return 2;
    }
    g_text = argv[2];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), argv[1]);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
