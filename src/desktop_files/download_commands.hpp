#pragma once
// Downloads written to disk in pieces: begin (choose and open the target),
// write, finish, abort.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop_files/records.hpp"
#include "desktop_files/stores.hpp"
#include "platform/file_dialogs.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

struct DownloadBeginArgs {
    std::optional<std::string> suggested_name;
    std::optional<std::string> default_dir;
    std::optional<std::string> absolute_path;
    std::uint64_t append_offset = 0;
};

// desktop_download_begin. The target is absolutePath, else defaultDir joined
// with the sanitised name, else the path chosen in the save dialog (waited
// for without holding the runtime worker) kept above the calling window,
// window_label. The download belongs to owner (the calling document).
Result<DownloadBeginResult> download_begin(DesktopDownloadStore& store, platform::FileDialogs& dialogs,
                                           const DownloadBeginArgs& args, std::string window_label,
                                           std::string owner = {});

// Creates the parent folders, opens the target (emptied, or cut/extended to
// append_offset and positioned there) and registers it for owner. With
// create_new the target must not exist yet.
Result<DownloadBeginResult> open_download_target(DesktopDownloadStore& store, std::filesystem::path path,
                                                 std::uint64_t append_offset, bool create_new = false,
                                                 std::string owner = {});

// desktop_download_write: decodes the piece first, then writes it whole at
// the target's position under the download's own lock. Once a write of the
// download has failed, writes nothing and fails with that write's words.
Status download_write(DesktopDownloadStore& store, std::string_view handle, std::string_view data_base64);
// The same write of bytes the bridge has already decoded.
Status download_write_bytes(DesktopDownloadStore& store, std::string_view handle, std::span<const std::uint8_t> bytes);
// desktop_download_finish: removes the target from the store, then closes
// it (after a write in progress). A failed close is an error, never a saved
// file; so is a failed write: the finish then fails with its words and the
// download stays, for an abort.
Result<SaveResult> download_finish(DesktopDownloadStore& store, std::string_view handle);

// desktop_download_abort: removes and closes the target, deleting its file
// unless delete_file is false. Unknown handles and failed deletions are no error.
void download_abort(DesktopDownloadStore& store, std::string_view handle, bool delete_file);

}  // namespace mv::desktop_files
