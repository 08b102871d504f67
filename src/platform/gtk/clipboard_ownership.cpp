/*
 * Makes GTK the clipboard's owner with a file list. own_clipboard_list gives an OwnedList to GTK
 * as owner data, and get_owned_list serves the text for each target by its info number.
 * clear_owned_list runs when ownership ends: it frees that data and sets the shared flag false.
 * The caller keeps the returned flag to learn whether GTK still serves this list.
 */
#include "platform/gtk/clipboard_ownership.hpp"

#include <memory>
#include <vector>

#include "platform/gtk/callback_data.hpp"

namespace mv::platform {

namespace {

// The info number each target is registered with, by which get_owned_list picks its text.
enum TargetInfo : guint { kGnomeInfo = 0, kUriListInfo = 1, kMarkerInfo = 2 };

// The list GTK serves, and whether it still does.
struct OwnedList {
    FileListTexts list;
    std::shared_ptr<bool> held;
};

void get_owned_list(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    const FileListTexts* list = &static_cast<const OwnedList*>(owner)->list;
    // The marker target is served with zero bytes; only its presence among the types matters.
    const std::string empty;
    const std::string& text = info == kGnomeInfo     ? list->gnome_text
                              : info == kUriListInfo ? list->uri_list_text
                                                     : empty;
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

// Freeing the OwnedList leaves the flag alive through the copy the caller holds, so the caller
// sees false.
void clear_owned_list(GtkClipboard*, gpointer owner) { *take_from_glib<OwnedList>(owner)->held = false; }

}  // namespace

std::shared_ptr<const bool> own_clipboard_list(GtkClipboard* clipboard, const FileListTexts& list,
                                               const std::string& marker, bool can_store) {
    std::vector<GtkTargetEntry> targets = {
        {const_cast<gchar*>(kGnomeCopiedFiles), 0, kGnomeInfo},
        {const_cast<gchar*>(kUriList), 0, kUriListInfo},
    };
    // An empty marker adds no third target.
    if (!marker.empty()) targets.push_back({const_cast<gchar*>(marker.c_str()), 0, kMarkerInfo});
    // GTK keeps the copy until another owner takes over, then clears it.
    auto held = std::make_shared<bool>(true);
    gpointer owned = give_to_glib(std::make_unique<OwnedList>(OwnedList{list, held}));
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), get_owned_list,
                                     clear_owned_list, owned)) {
        // GTK never calls clear_owned_list for a refused offer, so the data is freed here; nullptr
        // tells the caller.
        take_from_glib<OwnedList>(owned);  // refused: it is still ours
        return nullptr;
    }
    // The count 2 offers only the two list types for storing, not the marker.
    if (can_store) gtk_clipboard_set_can_store(clipboard, targets.data(), 2);
    return held;
}

}  // namespace mv::platform
