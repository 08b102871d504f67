// The client's web-process extension: WebKit loads it into every web process
// of the client's web context (the folder is set by the client) and calls
// the entry point below once per process.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/web_extension/page_bridge.hpp"

namespace {

// page id -> window label, as the client knew them when this process started.
mv::shell::gtk::InitialLabels initial_labels;

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    std::string label;
    if (auto it = initial_labels.find(webkit_web_page_get_id(page)); it != initial_labels.end()) label = it->second;
    mv::shell::gtk::extension::attach_page_bridge(page, std::move(label));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    mv::shell::gtk::extension::install_page_api(world, page, frame);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* user_data) {
    initial_labels = mv::shell::gtk::read_initial_labels(const_cast<GVariant*>(user_data));
    if (g_strcmp0(g_getenv("MIROVANE_TEST_BRIDGE_OLD_ENGINE"), "1") == 0) {
        mv::shell::gtk::extension::hide_engine_extras();
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
