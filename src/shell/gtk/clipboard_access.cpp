// Script access to the system clipboard (reading and writing it without a
// click, as a desktop page may) belongs to the pages that have the client's
// clipboard commands: the configured panel's and the local pages. The
// engine's switch is the view's, every frame included; it is turned off as
// soon as the window begins to leave a page or the page begins to take in a
// frame of another site, and on again only once a page with those rights has
// committed and holds no such frame. A request a page makes otherwise (after
// a click) is granted by the same rule. Where the desktop would refuse a
// write without a click (platform/gtk/script_clipboard_writes.hpp), the
// switch is off until input comes, so that such a write is refused.
#include "platform/gtk/script_clipboard_writes.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/rights_keys.hpp"

namespace mv::shell::gtk {

namespace {

void set_script_clipboard(WebKitWebView* view, bool on) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (static_cast<bool>(webkit_settings_get_javascript_can_access_clipboard(settings)) != on) {
        webkit_settings_set_javascript_can_access_clipboard(settings, on);
    }
}

// Whether the page the window shows may use the clipboard from script.
bool script_clipboard_allowed(NativeWindow* window) {
    return window->script_clipboard && window->outside_sites.empty() &&
           shown_document_has_rights(window, kClipboardKey);
}

bool script_clipboard_on(NativeWindow* window) {
    return script_clipboard_allowed(window) && platform::script_clipboard_writes_allowed();
}

void follow_shown_document(NativeWindow& window) {
    // The view's address follows the commit: read it after.
    (void)window.shell->post([shown = ViewHandle(window)] {
        NativeWindow* window = shown.find();
        if (window == nullptr) return;
        set_script_clipboard(window->view, script_clipboard_on(window));
    });
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
    auto* window = static_cast<NativeWindow*>(data);
    if (script_clipboard_allowed(window)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

void clipboard_load_changed(NativeWindow& window, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) set_script_clipboard(window.view, false);
    else if (event == WEBKIT_LOAD_COMMITTED) follow_shown_document(window);
}

void clipboard_load_failed(NativeWindow& window) { follow_shown_document(window); }

void withdraw_script_clipboard(NativeWindow* window) { set_script_clipboard(window->view, false); }

void attach_clipboard_access(NativeWindow* window) {
    set_script_clipboard(window->view, false);
    const unsigned watch =
        platform::watch_script_clipboard_writes([shown = ViewHandle(*window)] {
            NativeWindow* window = shown.find();
            if (window == nullptr) return;
            set_script_clipboard(window->view, script_clipboard_on(window));
        });
    g_signal_connect_data(
        window->view, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer id) { platform::unwatch_script_clipboard_writes(GPOINTER_TO_UINT(id)); }),
        GUINT_TO_POINTER(watch), nullptr, G_CONNECT_DEFAULT);
    g_signal_connect(window->view, "permission-request", G_CALLBACK(on_permission_request), window);
}

}  // namespace mv::shell::gtk
