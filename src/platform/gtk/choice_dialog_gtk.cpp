// The choice dialog on GTK: a GtkMessageDialog shown with gtk_widget_show and
// answered through its "response" signal, so no nested main loop runs.
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/choice_dialog.hpp"
#include "platform/gtk/callback_data.hpp"

namespace mv::platform {
namespace {

struct Pending {
    std::function<void(std::optional<std::size_t>)> chosen;
    std::size_t count = 0;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Answered once: the handler goes with the dialog.
    const std::unique_ptr<Pending> pending = take_from_glib<Pending>(data);
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    std::optional<std::size_t> choice;
    if (response >= 0 && static_cast<std::size_t>(response) < pending->count) {
        choice = static_cast<std::size_t>(response);
    }
    pending->chosen(choice);
}

}  // namespace

void show_choice_dialog(ChoiceDialog dialog, std::function<void(std::optional<std::size_t>)> chosen) {
    GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                               "%s", dialog.heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.text.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
    for (std::size_t i = 0; i < dialog.choices.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(widget), dialog.choices[i].c_str(), static_cast<gint>(i));
    }
    // The path and the reason can be selected and copied.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
    g_autoptr(GList) labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* item = labels; item != nullptr; item = item->next) {
        if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
    }
    g_signal_connect(widget, "response", G_CALLBACK(on_response),
                     give_to_glib(std::make_unique<Pending>(std::move(chosen), dialog.choices.size())));
    gtk_widget_show(widget);
    // On a button rather than on a label, whose text focus would select.
    if (!dialog.choices.empty()) {
        gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), 0));
    }
}

}  // namespace mv::platform
