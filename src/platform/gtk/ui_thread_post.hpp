#pragma once
// Work queued for the UI thread (the owner of GLib's default main context,
// where GTK and WebKit objects live): how the GTK backends post it, and the
// reference to a GObject that is given up there.
#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"

namespace mv::platform {

struct SourceUnref {
    void operator()(GSource* source) const { g_source_unref(source); }
};
using SourceRef = std::unique_ptr<GSource, SourceUnref>;

using UiThreadWork = std::move_only_function<void()>;

// Queues work to run once on the UI thread. Always queued, also when called
// there or once its loop has ended: nobody owns the context then, and
// g_main_context_invoke would run the work on the calling thread. The source
// handed back withdraws the work unrun (see withdraw); drop it where
// nothing withdraws the work. The priority places the work among the loop's
// other sources: G_PRIORITY_DEFAULT_IDLE runs it once the events pending and
// the redraws have been handled.
inline SourceRef post_to_ui_thread(UiThreadWork work, int priority = G_PRIORITY_DEFAULT) {
    SourceRef source(g_idle_source_new());
    g_source_set_priority(source.get(), priority);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
            (*static_cast<UiThreadWork*>(data))();
            return G_SOURCE_REMOVE;
        },
        give_to_glib(std::make_unique<UiThreadWork>(std::move(work))), destroy_glib_data<UiThreadWork>);
    g_source_attach(source.get(), nullptr);
    return source;
}

// Drops posted work that has not run yet, unrun; nothing once it has run.
inline void withdraw(const SourceRef& source) {
    if (source && !g_source_is_destroyed(source.get())) g_source_destroy(source.get());
}

// Whether this is the UI thread, running its loop.
inline bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

// One reference to a GObject of the UI thread, held by what may end on
// another thread (a worker's closure): given up on the UI thread, at once
// when it ends there.
template <typename T>
class UiThreadRef {
public:
    explicit UiThreadRef(ObjectRef<T> object) : object_(std::move(object)) {}
    UiThreadRef(UiThreadRef&&) noexcept = default;
    UiThreadRef& operator=(UiThreadRef&&) = delete;
    ~UiThreadRef() {
        if (object_ && !on_ui_thread()) post_to_ui_thread([object = std::move(object_)]() mutable { object.reset(); });
    }

    T* get() const { return object_.get(); }

private:
    ObjectRef<T> object_;
};

}  // namespace mv::platform
