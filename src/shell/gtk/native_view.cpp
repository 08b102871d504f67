// Hands the platform's GTK services the native webview of a window.
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell {

void* native_webview(GtkShell& shell, std::string_view label) {
    // GtkShellImpl is the one kind of GtkShell.
    gtk::NativeWindow* window = static_cast<gtk::GtkShellImpl&>(shell).find_window(label);
    return window != nullptr ? static_cast<void*>(window->view) : nullptr;
}

}  // namespace mv::shell
