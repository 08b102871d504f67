// Drag-out on GTK: a GTK drag source on the calling window's webview that
// offers the files for copying as "text/uri-list" (RFC 2483, CRLF after each
// URI) and "x-special/gnome-copied-files" ("copy", then one URI per line).
//
// The drag runs inside the UI thread's event loop: gtk_drag_begin takes the
// pointer and returns at once, the drop target asks for the data through
// "drag-data-get", and "drag-end" (after a drop or a cancel alike) ends it.
// No nested loop runs.
//
// While the drag runs, the source window lets pointer input through to what
// lies beneath it (an empty input shape), so that the files are never dropped
// back onto the window they come from.
//
// The webview has drags of its own (a text selection, a link, an image). One
// that it began before ours holds the pointer and would take our grab with it
// when it ends, so letting go of the pointer cancels every drag of the
// process first; they are known from emission hooks on "drag-begin" and
// "drag-end". For our drag's context our handlers stop the signal after they
// have run, so that nothing after them answers it.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drag.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/clipboard_file_lists.hpp"
#include "platform/gtk/object_ref.hpp"
#include "platform/gtk/ui_thread_post.hpp"

namespace mv::platform {
namespace {

enum TargetInfo : guint { kUriListInfo = 0, kGnomeInfo = 1 };

// The top-level native window of a widget, when it has one.
GdkWindow* toplevel_window_of(GtkWidget* widget) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (toplevel == nullptr || !gtk_widget_is_toplevel(toplevel)) return nullptr;
    return gtk_widget_get_window(toplevel);
}

class DragRun;

// The GTK drags of this process that have begun and not yet ended, our
// drag while it runs, and the look at our drag queued after a drag's end.
struct DragBook {
    std::vector<ObjectRef<GdkDragContext>> drags;
    DragRun* ours = nullptr;
    SourceRef end_check;
};

// One drag in flight. Its signal handlers on the source widget carry it; the
// "drag-end" handler owns it, so it goes when that handler is disconnected,
// by finish() or by the widget's destruction. In the latter case done is
// dropped uncalled.
class DragRun {
public:
    DragRun(DragBook& book, GtkWidget* source, FileListTexts offer, DragDone done)
        : book_(book), source_(ObjectRef<GtkWidget>::hold(source)), offer_(std::move(offer)), done_(std::move(done)) {
        book_.ours = this;
    }
    ~DragRun() {
        if (gone_ != nullptr) *gone_ = true;
        let_input_back();
        book_.ours = nullptr;
    }
    DragRun(const DragRun&) = delete;
    DragRun& operator=(const DragRun&) = delete;

    // Connects the handlers and starts the drag. Deletes itself when the
    // drag ends or cannot start.
    static void start(std::unique_ptr<DragRun> owned) {
        DragRun* run = owned.get();
        GtkWidget* source = run->source_.get();
        g_signal_connect(source, "drag-begin", G_CALLBACK(on_begin), run);
        g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), run);
        g_signal_connect(source, "drag-failed", G_CALLBACK(on_failed), run);
        g_signal_connect_data(source, "drag-end", G_CALLBACK(on_end), give_to_glib(std::move(owned)),
                              destroy_closure_data<DragRun>, GConnectFlags{});

        g_autoptr(GtkTargetList) targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add(targets, gdk_atom_intern_static_string(kUriList), 0, kUriListInfo);
        gtk_target_list_add(targets, gdk_atom_intern_static_string(kGnomeCopiedFiles), 0, kGnomeInfo);
        // Before the drag looks for its first target.
        run->let_input_through();
        bool gone = false;
        run->gone_ = &gone;
        run->beginning_ = true;
        // No event: GTK takes the seat's pointer, the current time and the
        // pointer's position. Button 1 ends the drag when released.
        GdkDragContext* context =
            gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
        if (gone) return;  // it ended before it began
        run->gone_ = nullptr;
        run->beginning_ = false;
        if (context == nullptr) {
            run->finish(fail("gtk_drag_begin failed: the pointer could not be taken for the drag"));
            return;
        }
        run->context_ = context;
    }

private:
    bool ours(GdkDragContext* context) const { return context_ != nullptr && context == context_; }

    void let_input_through() {
        GdkWindow* window = toplevel_window_of(source_.get());
        if (window == nullptr) return;
        cairo_region_t* nothing = cairo_region_create();
        gdk_window_input_shape_combine_region(window, nothing, 0, 0);
        cairo_region_destroy(nothing);
        pass_through_ = ObjectRef<GdkWindow>::hold(window);
    }

    void let_input_back() {
        if (!pass_through_) return;
        if (!gdk_window_is_destroyed(pass_through_.get())) {
            gdk_window_input_shape_combine_region(pass_through_.get(), nullptr, 0, 0);
        }
        pass_through_.reset();
    }

    // Ends the drag: gives the window its input back, disconnects the
    // handlers (which deletes this) and then reports.
    void finish(Status ended) {
        let_input_back();
        DragDone done = std::move(done_);
        g_signal_handlers_disconnect_by_data(source_.get(), this);
        if (done) done(std::move(ended));
    }

    // Emitted inside gtk_drag_begin, before it returns our context.
    static void on_begin(GtkWidget* widget, GdkDragContext* context, gpointer data) {
        auto* run = static_cast<DragRun*>(data);
        if (run->beginning_ && run->context_ == nullptr) run->context_ = context;
        if (run->ours(context)) g_signal_stop_emission_by_name(widget, "drag-begin");
    }

    static void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint info,
                            guint, gpointer data) {
        auto* run = static_cast<DragRun*>(data);
        if (!run->ours(context)) return;
        const std::string& text = info == kGnomeInfo ? run->offer_.gnome_text : run->offer_.uri_list_text;
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                               reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
        g_signal_stop_emission_by_name(widget, "drag-data-get");
    }

    // A cancelled drag, or one the target refused: nothing to animate back,
    // so that "drag-end" follows at once.
    static gboolean on_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult, gpointer data) {
        if (!static_cast<DragRun*>(data)->ours(context)) return FALSE;
        g_signal_stop_emission_by_name(widget, "drag-failed");
        return TRUE;
    }

    static void on_end(GtkWidget* widget, GdkDragContext* context, gpointer data) {
        auto* run = static_cast<DragRun*>(data);
        if (!run->ours(context)) return;
        g_signal_stop_emission_by_name(widget, "drag-end");
        run->finish({});
    }

public:
    // Another drag that ended let go of the pointer, ours included; without
    // the pointer ours would never end, so it ends now, as a cancel.
    void end_if_pointer_lost() {
        if (context_ != nullptr && !pointer_grabbed()) gtk_drag_cancel(context_);
    }

private:

    bool pointer_grabbed() const {
        GdkDisplay* display = gtk_widget_get_display(source_.get());
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        return pointer != nullptr && gdk_display_device_is_grabbed(display, pointer);
    }

    DragBook& book_;
    ObjectRef<GtkWidget> source_;
    FileListTexts offer_;
    DragDone done_;
    GdkDragContext* context_ = nullptr;
    bool beginning_ = false;
    bool* gone_ = nullptr;  // set while gtk_drag_begin runs
    ObjectRef<GdkWindow> pass_through_;
};

struct TypeClassUnref {
    void operator()(gpointer type_class) const { g_type_class_unref(type_class); }
};

class GtkDragSource final : public DragSource {
public:
    explicit GtkDragSource(NativeViewFinder find_view) : find_view_(std::move(find_view)) {
        widget_class_.reset(g_type_class_ref(GTK_TYPE_WIDGET));
        begin_hook_ = g_signal_add_emission_hook(g_signal_lookup("drag-begin", GTK_TYPE_WIDGET), 0, on_any_begin,
                                                 &book_, nullptr);
        end_hook_ = g_signal_add_emission_hook(g_signal_lookup("drag-end", GTK_TYPE_WIDGET), 0, on_any_end, &book_,
                                               nullptr);
    }
    ~GtkDragSource() override {
        g_signal_remove_emission_hook(g_signal_lookup("drag-begin", GTK_TYPE_WIDGET), begin_hook_);
        g_signal_remove_emission_hook(g_signal_lookup("drag-end", GTK_TYPE_WIDGET), end_hook_);
        withdraw(book_.end_check);
        book_.drags.clear();
        // A toplevel of our own: GTK holds it until it is destroyed.
        if (detached_source_ != nullptr) gtk_widget_destroy(detached_source_);
    }

    Status run_on_ui_thread(std::function<void()> fn) override {
        post_to_ui_thread(std::move(fn));
        return {};
    }

    bool left_button_down() override {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return false;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (pointer == nullptr) return false;
        GdkModifierType state{};
        gdk_device_get_state(pointer, gdk_screen_get_root_window(gdk_display_get_default_screen(display)), nullptr,
                             &state);
        return (state & GDK_BUTTON1_MASK) != 0;
    }

    void release_pointer_grab() override {
        // While our drag runs the pointer is its own; taking it away would
        // leave the drag without an end.
        if (book_.ours != nullptr) return;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return;
        // A cancel can end a drag at once, which changes the book.
        std::vector<ObjectRef<GdkDragContext>> drags;
        drags.reserve(book_.drags.size());
        for (const auto& context : book_.drags) drags.push_back(ObjectRef<GdkDragContext>::hold(context.get()));
        for (auto& context : drags) {
            gtk_drag_cancel(context.get());
            context.reset();
        }
        gdk_seat_ungrab(gdk_display_get_default_seat(display));
        // A widget's own grab (a slider being dragged, say); the grab of a
        // modal window is its modality and stays.
        GtkWidget* grabbing = gtk_grab_get_current();
        if (grabbing != nullptr && !GTK_IS_WINDOW(grabbing)) gtk_grab_remove(grabbing);
    }

    void begin_drag(std::string_view window_label, std::vector<std::string> paths, DragDone done) override {
        auto offer = make_file_list_texts(paths);
        if (!offer) {
            done(fail(std::move(offer.error())));
            return;
        }
        GtkWidget* source = static_cast<GtkWidget*>(find_view_ ? find_view_(window_label) : nullptr);
        if (source == nullptr || !GTK_IS_WIDGET(source)) source = detached_source();
        DragRun::start(std::make_unique<DragRun>(book_, source, std::move(*offer), std::move(done)));
    }

private:
    static gboolean on_any_begin(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        if (count < 2) return TRUE;
        auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
        static_cast<DragBook*>(data)->drags.push_back(ObjectRef<GdkDragContext>::hold(context));
        return TRUE;  // stay installed
    }
    static gboolean on_any_end(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        if (count < 2) return TRUE;
        auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
        auto* book = static_cast<DragBook*>(data);
        for (auto it = book->drags.begin(); it != book->drags.end(); ++it) {
            if (it->get() == context) {
                book->drags.erase(it);
                break;
            }
        }
        // Looked at once this drag's end has run its course; one look
        // serves every end before it.
        if (book->ours != nullptr && !book->end_check) {
            book->end_check = post_to_ui_thread([book] {
                book->end_check.reset();
                if (book->ours != nullptr) book->ours->end_if_pointer_lost();
            });
        }
        return TRUE;
    }

    // The source of a drag whose window is gone: a widget of our own that
    // never shows.
    GtkWidget* detached_source() {
        if (detached_source_ == nullptr) detached_source_ = gtk_invisible_new();
        return detached_source_;
    }

    NativeViewFinder find_view_;
    GtkWidget* detached_source_ = nullptr;
    DragBook book_;
    std::unique_ptr<void, TypeClassUnref> widget_class_;
    gulong begin_hook_ = 0;
    gulong end_hook_ = 0;
};

}  // namespace

std::unique_ptr<DragSource> make_drag_source(NativeViewFinder find_view) {
    return std::make_unique<GtkDragSource>(std::move(find_view));
}

}  // namespace mv::platform
