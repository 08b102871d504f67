// A window's own background is the local pages' dark one (pages/common.css
// --bg), not the theme's light grey: it is what shows before the view's
// first frame, and while a view that lost its web process has none.
#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

namespace mv::shell::gtk {

namespace {

constexpr const char* kLocalBackgroundCss = "window { background-color: #0d1117; }";

}  // namespace

void give_local_background(GtkWidget* window) {
    // The window's style context takes a reference of its own.
    const auto provider = platform::ObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kLocalBackgroundCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace mv::shell::gtk
