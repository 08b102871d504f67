/*
 * Carries a download from choosing its target to closing it. download_begin picks an absolute
 * path, a folder-and-name join, or a save-dialog answer. open_download_target then creates the
 * parent folders, opens the file in a mode chosen from create_new and append_offset, and registers
 * it in the store under a handle. Writes reach the file through the store by handle. Finish first
 * asks the store for a failed write, then closes the file and reports its path; abort closes it
 * and may delete it.
 */
#include "desktop_files/download_commands.hpp"

#include <system_error>

#include "desktop_files/dialog_wait.hpp"
#include "desktop_files/directory_commands.hpp"
#include "desktop_files/download_names.hpp"
#include "desktop_files/input_paths.hpp"
#include "desktop_files/path_text.hpp"
#include "platform/file_io.hpp"
#include "support/base64.hpp"

namespace mv::desktop_files {
namespace {

namespace fs = std::filesystem;

// Joins by text, adding '/' only when the folder lacks one: "/tmp" and "a.txt" give "/tmp/a.txt".
Result<fs::path> target_in_folder(std::string_view folder_text, const std::string& name) {
    auto folder = validate_target_path(folder_text);
    if (!folder) return fail(std::move(folder.error()));
    // A failed existence check counts as a missing folder, created later.
    auto facts = platform::file_facts(*folder, /*follow_links=*/true);
    // Only an existing thing that is not a folder fails here.
    if (facts && facts->kind != platform::FileKind::Directory) return fail("default_dir is not a directory");
    std::string joined = folder->native();
    if (!joined.ends_with('/')) joined += '/';
    joined += name;
    return fs::path(std::move(joined));
}

}  // namespace

Result<DownloadBeginResult> download_begin(DesktopDownloadStore& store, platform::FileDialogs& dialogs,
                                           const DownloadBeginArgs& args, std::string window_label,
                                           std::string owner) {
    // An absolute path wins: the suggested name and default_dir are ignored and no dialog opens.
    if (args.absolute_path) {
        auto target = validate_target_path(*args.absolute_path);
        if (!target) return fail(std::move(target.error()));
        return open_download_target(store, std::move(*target), args.append_offset, false, std::move(owner));
    }
    // A suggested "C:\x\report.pdf" becomes "report.pdf"; with no suggestion the name is
    // "download.bin".
    const std::string name = sanitize_download_name(args.suggested_name.value_or(std::string(kDefaultDownloadName)));
    if (args.default_dir) {
        auto target = target_in_folder(*args.default_dir, name);
        if (!target) return fail(std::move(target.error()));
        return open_download_target(store, std::move(*target), args.append_offset, false, std::move(owner));
    }
    auto chosen = await_dialog(dialogs.save_file(std::move(window_label), name));
    if (!chosen) return fail(std::move(chosen.error()));
    // A dismissed dialog yields an empty result rather than an error.
    if (!*chosen) return DownloadBeginResult{};
    fs::path target = with_default_extension(**chosen, name);
    // A name we added the extension to was never shown to the operator, so
    // it must not replace a file that already stands there.
    const bool extended = target != **chosen;
    return open_download_target(store, std::move(target), args.append_offset, extended, std::move(owner));
}

Result<DownloadBeginResult> open_download_target(DesktopDownloadStore& store, fs::path path,
                                                 std::uint64_t append_offset, bool create_new, std::string owner) {
    // A bare file name has no parent, so no folder is created for it.
    if (const fs::path parent = path.parent_path(); !parent.empty()) {
        if (auto created = create_folder_tree(parent); !created) return fail(std::move(created.error()));
    }
    using platform::WriteMode;
    // create_new takes precedence. Otherwise offset 0 truncates, emptying the file, while offset
    // 4096 keeps the contents so that set_length below can cut or extend the file to 4096.
    const WriteMode mode = create_new ? WriteMode::CreateNew
                           : append_offset == 0 ? WriteMode::Truncate
                                                : WriteMode::Keep;
    auto file = platform::open_for_writing(path, mode);
    if (!file) return fail(std::move(file.error()));
    if (append_offset > 0) {
        // The length is set before the seek, so bytes past the offset from an earlier attempt are
        // dropped and writing resumes exactly at the offset.
        if (auto cut = file->set_length(append_offset); !cut) return fail(std::move(cut.error()));
        if (auto moved = file->seek(append_offset); !moved) return fail(std::move(moved.error()));
    }
    DownloadBeginResult result;
    result.started = true;
    result.path = path_text(path);
    // For an ended document the file is closed here, kept as a download
    // taken out when its document ends is.
    auto handle = store.insert(DownloadTarget{std::move(path), std::move(*file)}, std::move(owner));
    // An owner that has already ended gets no handle, and the call fails with kOwnerEnded.
    if (!handle) return fail(std::string(kOwnerEnded));
    result.handle = std::move(*handle);
    return result;
}

Status download_write(DesktopDownloadStore& store, std::string_view handle, std::string_view data_base64) {
    // Decoding happens before the store is touched, so malformed Base64 fails without affecting
    // the download.
    auto bytes = base64::decode_for_page(data_base64);
    if (!bytes) return fail(std::move(bytes.error()));
    return download_write_bytes(store, handle, *bytes);
}

Status download_write_bytes(DesktopDownloadStore& store, std::string_view handle, std::span<const std::uint8_t> bytes) {
    // The lambda holds only a view of the bytes, so the caller's bytes must outlive write_to.
    return store.write_to(handle, [bytes](DownloadTarget& target) { return platform::write_all(target.file, bytes); });
}

Result<SaveResult> download_finish(DesktopDownloadStore& store, std::string_view handle) {
    // A failed piece fails the download, however early it was answered; the
    // download stays open, so that an abort can still delete the partial
    // file.
    if (auto failure = store.failed_write(handle)) return fail(std::move(*failure));
    SaveResult result;
    Status closed;
    const bool known = store.remove(handle, [&](DownloadTarget& target) {
        result.path = path_text(target.path);
        closed = target.file.close();
    });
    // known is checked before closed, so an unknown handle reports kUnknownDownload rather than a
    // close error.
    if (!known) return fail(std::string(kUnknownDownload));
    if (!closed) return fail(std::move(closed.error()));
    result.saved = true;
    return result;
}

void download_abort(DesktopDownloadStore& store, std::string_view handle, bool delete_file) {
    store.remove(handle, [&](DownloadTarget& target) {
        (void)target.file.close();
        if (delete_file) {
            std::error_code ignored;
            // The error_code overload turns a failed deletion into no error.
            fs::remove(target.path, ignored);
        }
    });
}

}  // namespace mv::desktop_files
