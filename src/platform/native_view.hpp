#pragma once
// How platform services that act for a window (a drag out of it, a dialog
// kept above it) reach that window's native view without knowing the shell.
#include <functional>
#include <string_view>

namespace mv::platform {

// Finds the native view of a labelled window: on GTK the GtkWidget* of its
// webview. Null when no window has that label. Called on the UI thread.
using NativeViewFinder = std::function<void*(std::string_view window_label)>;

}  // namespace mv::platform
