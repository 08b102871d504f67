// Another program on the same display, for the clipboard round trip:
//   clipboard_peer read <target>
//       prints what the clipboard's owner gives for <target>; exit 3 when
//       it gives nothing.
//   clipboard_peer offer <target> <text> [stall-ms]
//       owns the clipboard with <text> under <target>, prints "ready" once it
//       does, waits stall-ms before each answer, and exits when another
//       program takes the clipboard (or after a minute).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

GMainLoop* loop = nullptr;
int exit_code = 0;
std::string offered;
guint stall_ms = 0;

gboolean give_up(gpointer) {
    std::fprintf(stderr, "clipboard_peer: timed out\n");
    exit_code = 4;
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer) {
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length < 0) {
        exit_code = 3;
    } else {
        std::fwrite(gtk_selection_data_get_data(data), 1, static_cast<std::size_t>(length), stdout);
        std::fflush(stdout);
    }
    g_main_loop_quit(loop);
}

void on_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
    if (stall_ms != 0) g_usleep(static_cast<gulong>(stall_ms) * 1000);
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
}

void on_clear(GtkClipboard*, gpointer) { g_main_loop_quit(loop); }

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "clipboard_peer: no display\n");
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "read" && mode != "offer") || (mode == "offer" && argc < 4)) {
        std::fprintf(stderr, "usage: clipboard_peer read <target> | offer <target> <text> [stall-ms]\n");
        return 2;
    }
    loop = g_main_loop_new(nullptr, FALSE);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    g_timeout_add_seconds(mode == "read" ? 20 : 60, give_up, nullptr);
    if (mode == "read") {
        gtk_clipboard_request_contents(clipboard, gdk_atom_intern(argv[2], FALSE), on_contents, nullptr);
    } else {
        offered = argv[3];
        if (argc > 4) stall_ms = static_cast<guint>(std::atoi(argv[4]));
        const GtkTargetEntry target = {argv[2], 0, 0};
        if (!gtk_clipboard_set_with_data(clipboard, &target, 1, on_get, on_clear, nullptr)) {
            std::fprintf(stderr, "clipboard_peer: could not own the clipboard\n");
            return 5;
        }
        std::printf("ready\n");
        std::fflush(stdout);
    }
    g_main_loop_run(loop);
    return exit_code;
}
