#pragma once
// Puts a list of files on the clipboard: GTK takes ownership and serves the
// list on demand, in both forms, until another owner takes over.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/gtk/clipboard_file_lists.hpp"

namespace mv::platform {

// marker, when not empty, is one more type, offered with no data, by which
// the selection can be recognised. can_store lets a clipboard manager keep
// the list once we exit. Nothing where GTK refused; otherwise true until GTK
// gives the list up (another owner took the clipboard). UI thread.
std::shared_ptr<const bool> own_clipboard_list(GtkClipboard* clipboard, const FileListTexts& list,
                                               const std::string& marker, bool can_store);

}  // namespace mv::platform
