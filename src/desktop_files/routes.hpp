#pragma once
// The desktop file commands as routes of the command table. The
// stores and the dialogs come from the host, never from the page.
#include "commands/command_table.hpp"
#include "desktop_files/stores.hpp"
#include "platform/file_dialogs.hpp"

namespace mv {

using desktop_files::DesktopDownloadStore;
using desktop_files::DesktopFileStore;

// Synchronous (UI) routes: desktop_open_paths, desktop_list_directory,
// desktop_walk_paths, desktop_read_file_chunk, desktop_release_file_handles,
// desktop_mkdir_p, desktop_download_write, desktop_download_finish,
// desktop_download_abort. Task routes (run on a runtime worker):
// desktop_open_file, desktop_pick_files, desktop_pick_folder,
// desktop_save_download, desktop_download_begin.
// The referenced objects must outlive the table.
void add_desktop_files_routes(CommandTable& table, DesktopFileStore& files, DesktopDownloadStore& downloads,
                              platform::FileDialogs& dialogs);

}  // namespace mv
