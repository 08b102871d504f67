#pragma once
// The commands that show the system's file dialogs: pick files, pick a
// folder, save a download handed over whole. Each waits for its dialog
// without holding the runtime worker; cancel and dialog failure look alike.
// window_label names the calling window, which the dialog is kept above.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_files/records.hpp"
#include "desktop_files/stores.hpp"
#include "platform/file_dialogs.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

// desktop_pick_files: each chosen file registered in the dialog's order; a
// refused one is logged ("pick skip: ...") and left out; [] on cancel. The
// handles belong to owner (the calling document).
Result<std::vector<FileEntry>> pick_files(DesktopFileStore& store, platform::FileDialogs& dialogs,
                                          std::string window_label, std::string owner = {});

// desktop_pick_folder: nothing on cancel.
Result<std::optional<PickedFolder>> pick_folder(platform::FileDialogs& dialogs, std::string window_label);

// desktop_save_download: the bytes written in one piece to the chosen path
// (with the name's extension when the chosen name has none); saved false on
// cancel.
Result<SaveResult> save_download(platform::FileDialogs& dialogs, std::string window_label,
                                 std::string_view file_name, const std::vector<std::uint8_t>& data);

}  // namespace mv::desktop_files
