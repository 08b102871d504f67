/*
 * Runs the commands that ask platform::FileDialogs for a choice and wait on it through
 * await_dialog, treating an empty choice as cancel. pick_files registers each chosen path in the
 * file store. pick_folder only turns the choice into page text. save_download writes the given
 * bytes to the chosen path after creating its missing parent folders. An error from the wait, or
 * from any step of the write, ends the command with that error text.
 */
#include "desktop_files/picker_commands.hpp"

#include "desktop_files/dialog_wait.hpp"
#include "desktop_files/diagnostics.hpp"
#include "desktop_files/directory_commands.hpp"
#include "desktop_files/download_names.hpp"
#include "desktop_files/file_commands.hpp"
#include "desktop_files/path_text.hpp"
#include "platform/file_io.hpp"

namespace mv::desktop_files {

namespace fs = std::filesystem;

Result<std::vector<FileEntry>> pick_files(DesktopFileStore& store, platform::FileDialogs& dialogs,
                                          std::string window_label, std::string owner) {
    auto chosen = await_dialog(dialogs.open_files(std::move(window_label)));
    if (!chosen) return fail(std::move(chosen.error()));
    std::vector<FileEntry> entries;
    // Cancel answers an empty list, not an error.
    if (!*chosen) return entries;
    for (auto& path : **chosen) {
        // A refused path is logged and skipped so later ones still register; owner is copied into
        // each call.
        auto entry = register_file(store, std::move(path), owner);
        if (entry) {
            entries.push_back(std::move(*entry));
        } else {
            log_line("pick skip: " + entry.error());
        }
    }
    return entries;
}

Result<std::optional<PickedFolder>> pick_folder(platform::FileDialogs& dialogs, std::string window_label) {
    auto chosen = await_dialog(dialogs.pick_folder(std::move(window_label)));
    if (!chosen) return fail(std::move(chosen.error()));
    if (!*chosen) return std::optional<PickedFolder>{};
    return std::optional<PickedFolder>{PickedFolder{path_text(**chosen), strict_name(**chosen)}};
}

Result<SaveResult> save_download(platform::FileDialogs& dialogs, std::string window_label,
                                 std::string_view file_name, const std::vector<std::uint8_t>& data) {
    const std::string name = sanitize_download_name(file_name);
    auto chosen = await_dialog(dialogs.save_file(std::move(window_label), name));
    if (!chosen) return fail(std::move(chosen.error()));
    // Cancel answers saved false with no path.
    if (!*chosen) return SaveResult{};
    const fs::path target = with_default_extension(**chosen, name);
    // A bare name has an empty parent, and then no folder is created.
    if (const fs::path parent = target.parent_path(); !parent.empty()) {
        if (auto created = create_folder_tree(parent); !created) return fail(std::move(created.error()));
    }
    // The operator confirmed replacing only the name they chose; a name we
    // extended must not replace an existing file.
    const auto mode = target != **chosen ? platform::WriteMode::CreateNew : platform::WriteMode::Truncate;
    // Choosing "report" for "report.pdf" gives the target "report.pdf", opened CreateNew, so an
    // existing report.pdf fails the save instead of being overwritten.
    auto file = platform::open_for_writing(target, mode);
    if (!file) return fail(std::move(file.error()));
    if (auto written = platform::write_all(*file, data); !written) return fail(std::move(written.error()));
    // An error reported at close still fails the save rather than answering saved true.
    if (auto closed = file->close(); !closed) return fail(std::move(closed.error()));
    return SaveResult{true, path_text(target)};
}

}  // namespace mv::desktop_files
