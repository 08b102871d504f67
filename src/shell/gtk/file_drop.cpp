// Native file drops: files dragged from the desktop onto a window whose drop
// handling is on are taken from the webview (it never sees them) and raised
// to the page's listeners as the event "mirovane://file-drop" with
// {paths: [...], position: {x, y}}. With drop handling off the webview
// handles the drag itself; navigation to a dropped file:// is refused by the
// window's navigation policy.
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
    for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
        if (GDK_POINTER_TO_ATOM(item->data) == uri_list_atom()) return true;
    }
    return false;
}

// The window takes the drag over from the webview while files hover it, so
// the page neither sees the drag nor lets it through to a navigation.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    if (!window->file_drop_handler || !offers_uri_list(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    if (!window->file_drop_handler || !offers_uri_list(context)) return FALSE;
    ViewState::Drop& state = window->view_state->drop;
    state.pending = true;
    state.x = x;
    state.y = y;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    ViewState::Drop& state = window->view_state->drop;
    if (!window->file_drop_handler || !state.pending ||
        gtk_selection_data_get_target(selection) != uri_list_atom()) {
        return;
    }
    state.pending = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");

    OrderedJson paths = OrderedJson::array();
    g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uris != nullptr && *uri != nullptr; ++uri) {
        g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr) paths.push_back(std::string(path));
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty()) return;

    OrderedJson payload;
    payload["paths"] = std::move(paths);
    payload["position"] = OrderedJson{{"x", state.x}, {"y", state.y}};
    window->shell->deliver_event(kFileDropEvent, payload, &window->label);
}

}  // namespace

void attach_file_drop(NativeWindow* window) {
    g_signal_connect(window->view, "drag-motion", G_CALLBACK(on_drag_motion), window);
    g_signal_connect(window->view, "drag-drop", G_CALLBACK(on_drag_drop), window);
    g_signal_connect(window->view, "drag-data-received", G_CALLBACK(on_drag_data_received), window);
}

}  // namespace mv::shell::gtk
