/*
 * Reads the types of the clipboard selection that the display last announced, one read at a time.
 * read_types queues a callback. start_next syncs with the display, arms a time limit and asks for
 * TARGETS through an invisible widget. on_notify or the time limit then hands a result to finish,
 * which pops the front callback, calls it and starts the next queued read. in_flight_ and
 * patience_ are shared by these paths, so only the first of the answer and the time limit counts.
 */
#include "platform/gtk/announced_selection.hpp"

#include <utility>

namespace mv::platform {
namespace {

// GDK answers a TARGETS request from the announced offer without asking
// its owner; the limit only guards against an answer that never comes.
constexpr guint kPatienceMs = 2000;

}  // namespace

AnnouncedSelection::AnnouncedSelection()
    : requestor_(ObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_invisible_new())))) {
    // Realized so that it has the GdkWindow that start_next passes to gdk_selection_convert as the
    // requestor.
    gtk_widget_realize(requestor_.get());
    g_signal_connect(requestor_.get(), "selection-notify-event", G_CALLBACK(on_notify), this);
}

AnnouncedSelection::~AnnouncedSelection() {
    // A pending time limit would call back into this object, so it goes first.
    if (patience_ != 0) g_source_remove(patience_);
    g_signal_handlers_disconnect_by_data(requestor_.get(), this);
    gtk_widget_destroy(requestor_.get());
}

void AnnouncedSelection::read_types(std::function<void(std::optional<std::vector<std::string>>)> done) {
    queue_.push_back(std::move(done));
    if (!in_flight_) start_next();
}

void AnnouncedSelection::start_next() {
    if (queue_.empty()) return;
    in_flight_ = true;
    GdkWindow* window = gtk_widget_get_window(requestor_.get());
    // Every event the display sent before answering this round trip,
    // a selection announced for our last request included, is then known.
    gdk_display_sync(gdk_window_get_display(window));
    // Without a notify within kPatienceMs the read ends with nullopt; patience_ is cleared first
    // so finish does not remove the source that is running.
    patience_ = g_timeout_add(kPatienceMs, [](gpointer self) -> gboolean {
        auto* reader = static_cast<AnnouncedSelection*>(self);
        reader->patience_ = 0;
        reader->finish(std::nullopt);
        return G_SOURCE_REMOVE;
    }, this);
    gdk_selection_convert(window, GDK_SELECTION_CLIPBOARD, gdk_atom_intern_static_string("TARGETS"),
                          GDK_CURRENT_TIME);
}

gboolean AnnouncedSelection::on_notify(GtkWidget*, GdkEventSelection* event, gpointer self) {
    auto* reader = static_cast<AnnouncedSelection*>(self);
    // A notify for another selection, or one arriving after the time limit already answered, is
    // left unhandled.
    if (event->selection != GDK_SELECTION_CLIPBOARD || !reader->in_flight_) return FALSE;
    g_autofree guchar* data = nullptr;
    GdkAtom type = GDK_NONE;
    gint format = 0;
    const gint length = gdk_selection_property_get(event->requestor, &data, &type, &format);
    std::vector<std::string> types;
    // An answer that is not a list of atoms, or is empty, gives an empty list rather than nothing;
    // 16 bytes with an 8-byte GdkAtom give two names.
    if (data != nullptr && type == GDK_SELECTION_TYPE_ATOM && length > 0) {
        const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
        for (gint i = 0; i < length / static_cast<gint>(sizeof(GdkAtom)); ++i) {
            g_autofree gchar* name = gdk_atom_name(atoms[i]);
            types.emplace_back(name);
        }
    }
    reader->finish(std::move(types));
    return TRUE;
}

void AnnouncedSelection::finish(std::optional<std::vector<std::string>> types) {
    // The later of the answer and the time limit finds nothing in flight and does nothing.
    if (!in_flight_) return;
    in_flight_ = false;
    if (patience_ != 0) {
        g_source_remove(patience_);
        patience_ = 0;
    }
    auto done = std::move(queue_.front());
    queue_.erase(queue_.begin());
    done(std::move(types));
    // done may itself have called read_types, which already started the next read.
    if (!in_flight_) start_next();
}

}  // namespace mv::platform
