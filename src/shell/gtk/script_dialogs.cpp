// A page's alert, confirm and prompt (and the question before leaving a page)
// as the client's own dialogs. As a browser does, a dialog names the origin
// of the page that asks ("http://panel.example says"), so that no remote page
// can pass its question off as the client's; only the local pages' dialogs
// carry the product name. The engine does not tell which frame asks: while
// the page holds frames of other sites, the title says so and names them.
// The dialog is shown without a nested main loop:
// WebKit's request is held and answered when the person responds, while the
// other windows go on working.
#include <memory>
#include <string>

#include "permissions/app_identity.hpp"
#include "platform/gtk/callback_data.hpp"
#include "platform/gtk/object_ref.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/outside_content.hpp"
#include "shell/page_origin.hpp"

namespace mv::shell::gtk {

namespace {

struct ScriptDialogUnref {
    void operator()(WebKitScriptDialog* request) const { webkit_script_dialog_unref(request); }
};
using ScriptDialogRef = std::unique_ptr<WebKitScriptDialog, ScriptDialogUnref>;

// Lives from the dialog's start to its window's end (owned by the dialog's
// "destroy" handler).
struct OpenDialog {
    ScriptDialogRef request;      // a reference of our own
    GtkWidget* entry = nullptr;  // prompts only
    ViewHandle asking;           // the view whose page asks
    UserWait waiting;            // the page's load waits on the person meanwhile

    OpenDialog(WebKitScriptDialog* asked, NativeWindow* window)
        : request(webkit_script_dialog_ref(asked)), asking(*window), waiting(window) {}
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(open->request.get());
    if (response != GTK_RESPONSE_OK && type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        // The person stays on the page: the load that asked ends here, with
        // neither a start nor a failure from the engine.
        if (NativeWindow* window = open->asking.find()) document_stayed(*window);
    }
    if (response == GTK_RESPONSE_OK) {
        switch (type) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(open->request.get(), TRUE);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            webkit_script_dialog_prompt_set_text(open->request.get(), gtk_entry_get_text(GTK_ENTRY(open->entry)));
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
        }
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Every way the dialog goes (an answer, its window closed with the page's)
// ends here, so WebKit's request is always answered: without an OK, a confirm
// is false and a prompt null.
void on_destroy(GtkWidget*, gpointer data) {
    webkit_script_dialog_close(static_cast<OpenDialog*>(data)->request.get());
}

// A modal dialog holds the input of every window in its window group; in a
// group of its own, the page's window is the only one it holds.
void give_own_window_group(GtkWindow* window) {
    if (gtk_window_has_group(window)) return;
    // The window keeps a reference to its group.
    const auto group = platform::ObjectRef<GtkWindowGroup>::adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), window);
}

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

std::string dialog_title(const NativeWindow* window) {
    const std::string& page = shown_document_uri(*window);
    std::string name;
    if (is_local_page_url(page)) {
        name = permissions::kProductName;
    } else {
        // A page without an origin of its own (about:blank, data:) is named
        // as nothing the client would say.
        name = page_origin(page).value_or(std::string());
        if (name.empty()) name = "A web page";
    }
    if (!window->outside_sites.empty()) return page_and_sites_say(name, window->outside_sites);
    return is_local_page_url(page) ? name : name + " says";
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    give_own_window_group(GTK_WINDOW(window->window));
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(window->window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
        text_or_empty(webkit_script_dialog_get_message(request)));
    const std::string title = dialog_title(window);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

    auto owned = std::make_unique<OpenDialog>(request, window);
    OpenDialog* open = owned.get();
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Stay on Page", GTK_RESPONSE_CANCEL, "_Leave Page",
                               GTK_RESPONSE_OK, nullptr);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        open->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(open->entry),
                           text_or_empty(webkit_script_dialog_prompt_get_default_text(request)));
        gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), open->entry,
                         FALSE, FALSE, 0);
        [[fallthrough]];
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
        break;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), platform::give_to_glib(std::move(owned)),
                          platform::destroy_closure_data<OpenDialog>, GConnectFlags{});
    gtk_widget_show_all(dialog);
    if (open->entry != nullptr) gtk_widget_grab_focus(open->entry);
    return TRUE;
}

}  // namespace

void attach_script_dialogs(NativeWindow* window) {
    g_signal_connect(window->view, "script-dialog", G_CALLBACK(on_script_dialog), window);
}

}  // namespace mv::shell::gtk
