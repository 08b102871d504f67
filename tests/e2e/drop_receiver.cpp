// A small program that accepts dropped files, as a file manager would, and
// tells on standard output what it received:
//   mapped X Y W H        once its window is on screen (root coordinates)
//   over                  when a drag moves over it the second time since it
//                         came (again after it left)
//   gnome TEXT            the "x-special/gnome-copied-files" data, "\n" as "|"
//   uri URI               each URI of the "text/uri-list" data
//   dropped               after the drop has been taken
//   beneath X Y           after the command "beneath X Y" on standard input
//                         has moved the window there, below every other one
//   drop_receiver X Y W H
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kGnome = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";

int g_motions = 0;  // since the drag last came over the window

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    say("mapped " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(gtk_widget_get_allocated_width(widget)) + " " +
        std::to_string(gtk_widget_get_allocated_height(widget)));
    return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext*, gint, gint, guint, gpointer) {
    // GTK has answered the source (GTK_DEST_DEFAULT_MOTION) before this
    // runs. "over" is told at the second motion, once the answer to the
    // first has long been sent: a desktop that took the drop before the
    // answer would cancel it (mutter does).
    gdk_display_flush(gtk_widget_get_display(widget));
    if (++g_motions == 2) say("over");
    return FALSE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer) { g_motions = 0; }

// Both formats are fetched, the GNOME one first, then the drop is finished.
gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kGnome), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer) {
    const GdkAtom target = gtk_selection_data_get_target(selection);
    if (target == gdk_atom_intern_static_string(kGnome)) {
        const gint length = gtk_selection_data_get_length(selection);
        std::string text;
        if (length > 0) text.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)), length);
        for (char& c : text)
            if (c == '\n') c = '|';
        say("gnome " + text);
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
        return;
    }
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uris != nullptr && *uri != nullptr; ++uri) say(std::string("uri ") + *uri);
    g_strfreev(uris);
    gtk_drag_finish(context, TRUE, FALSE, time);
    say("dropped");
    g_motions = 0;
}

// "beneath X Y": move there and go to the bottom of the stack.
gboolean on_command(GIOChannel* channel, GIOCondition, gpointer data) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        return G_SOURCE_REMOVE;
    }
    int x = 0, y = 0;
    if (std::sscanf(line, "beneath %d %d", &x, &y) == 2) {
        auto* window = static_cast<GtkWidget*>(data);
        gtk_window_move(GTK_WINDOW(window), x, y);
        gdk_window_lower(gtk_widget_get_window(window));
        gdk_display_sync(gtk_widget_get_display(window));
        say("beneath " + std::to_string(x) + " " + std::to_string(y));
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: drop_receiver X Y W H\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drop receiver");
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[3]), std::atoi(argv[4]));
    GtkTargetEntry targets[] = {
        {const_cast<gchar*>(kGnome), 0, 0},
        {const_cast<gchar*>(kUriList), 0, 1},
    };
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_MOTION, targets, 2, GDK_ACTION_COPY);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(window, "drag-leave", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(window, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(on_data), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_command, window);
    gtk_main();
    return 0;
}
