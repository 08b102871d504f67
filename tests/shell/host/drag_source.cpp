// A desktop drag source for the file-drop tests: a small window in the top
// left corner of the screen that offers the given files as text/uri-list
// when dragged. Prints a line at each step, so a test can wait for it before
// moving the pointer on: "ready" once shown, "drag-begin" when a drag starts,
// "accepted" once the window under the pointer takes the drop, "drag-end"
// when the drag ends.
//   mv-test-drag-source [--cover WxH] <path>...
// On Wayland a program cannot place its window; with --cover the window is
// WxH (at least the output's size, so the compositor puts it in the top
// left corner) and takes pointer input only in its top left 120x80 corner:
// elsewhere the pointer reaches the windows below it.
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

std::vector<gchar*> uris;

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> list = uris;
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
}

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// The drag's action changes as the window under the pointer answers (an
// XDND status on X11, the compositor's action event on Wayland); until one
// has taken the drop, a release ends the drag without one.
void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
    if (action != 0) say("accepted");
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
    say("drag-begin");
    g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    say("drag-end");
}

gboolean on_shown(GtkWidget*, GdkEvent*, gpointer) {
    static bool told = false;
    if (!told) {
        told = true;
        say("ready");
    }
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int width = 120, height = 80;
    bool cover = false;
    int first = 1;
    if (argc > 2 && std::string_view(argv[1]) == "--cover") {
        cover = std::sscanf(argv[2], "%dx%d", &width, &height) == 2;
        first = 3;
    }
    for (int i = first; i < argc; ++i) uris.push_back(g_filename_to_uri(argv[i], nullptr, nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    // A Wayland compositor has placed the window once it gives it the focus.
    g_signal_connect(window, cover ? "focus-in-event" : "map-event", G_CALLBACK(on_shown), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (cover) {
        gtk_widget_set_size_request(box, 120, 80);
        gtk_widget_set_halign(box, GTK_ALIGN_START);
        gtk_widget_set_valign(box, GTK_ALIGN_START);
        gtk_widget_realize(window);
        const cairo_rectangle_int_t corner{0, 0, 120, 80};
        cairo_region_t* region = cairo_region_create_rectangle(&corner);
        gdk_window_input_shape_combine_region(gtk_widget_get_window(window), region, 0, 0);
        cairo_region_destroy(region);
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
