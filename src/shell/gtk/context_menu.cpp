// The window's own entries at the end of its page's context menu, so that a
// page with no control of its own (a proxy's error page, say) still leads
// somewhere: each runs its command when chosen.
#include <memory>
#include <string>

#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

// A chosen entry finds its window again by label: the menu may outlive it.
struct EntryRef {
    GtkShellImpl* shell;
    std::string label;
    std::size_t index;
};

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
    const auto* ref = static_cast<const EntryRef*>(data);
    NativeWindow* window = ref->shell->find_window(ref->label);
    if (window == nullptr || ref->index >= window->menu_commands.size()) return;
    // A copy: the command may close or rebuild the window.
    const std::function<void()> run = window->menu_commands[ref->index].run;
    if (run) run();
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    if (window->menu_commands.empty()) return FALSE;
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    for (std::size_t i = 0; i < window->menu_commands.size(); ++i) {
        // The item takes a reference of its own.
        const auto action =
            platform::ObjectRef<GSimpleAction>::adopt(g_simple_action_new("mv-window-command", nullptr));
        g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_activate),
                              platform::give_to_glib(std::make_unique<EntryRef>(window->shell, window->label, i)),
                              platform::destroy_closure_data<EntryRef>, GConnectFlags{});
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                             G_ACTION(action.get()), window->menu_commands[i].label.c_str(), nullptr));
    }
    return FALSE;  // the engine shows the menu
}

}  // namespace

void attach_context_menu(NativeWindow* window) {
    g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), window);
}

}  // namespace mv::shell::gtk
