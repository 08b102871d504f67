#pragma once
// Data that rides with a GLib callback as its user_data. It is handed over
// as a unique_ptr, and taken back by the destroy-notify of whatever carries
// it (a source, a signal, an object's data), or by a one-shot callback that
// has none.
#include <glib-object.h>

#include <memory>

namespace mv::platform {

// The user_data to pass along; whoever GLib calls at the end takes it back.
template <typename T>
gpointer give_to_glib(std::unique_ptr<T> data) {
    return data.release();
}

// Re-owns what give_to_glib handed over, for a callback GLib calls once.
template <typename T>
std::unique_ptr<T> take_from_glib(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

// A GDestroyNotify that ends the data.
template <typename T>
void destroy_glib_data(gpointer data) {
    take_from_glib<T>(data);
}

// The same for a signal handler's data (a GClosureNotify).
template <typename T>
void destroy_closure_data(gpointer data, GClosure*) {
    take_from_glib<T>(data);
}

}  // namespace mv::platform
