#pragma once
// File access that needs the operating system's own flags: opening without
// ever hanging on a FIFO or device, positions and lengths as 64-bit numbers
// that are never wrapped, closes whose failure is reported, and the facts of
// files and folder entries from one system query each.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/owned_handle.hpp"
#include "support/result.hpp"

namespace mv::platform {

enum class FileKind { Regular, Directory, Symlink, Other };

// Which file an open file or a path stands for: equal identities are the
// same file, however it was reached.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileFacts {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;           // bytes, as the system reports them
    std::int64_t modified_secs = 0;   // last write, whole seconds since 1970 (rounded down)
    FileIdentity identity;
};

// One query of a path's metadata; follow_links false describes a link itself.
// Fails with the system error text.
Result<FileFacts> file_facts(const std::filesystem::path& path, bool follow_links);

// One entry of a folder, as the enumeration sees it (links not followed).
struct DirectoryItem {
    std::string name;  // the raw name bytes
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;  // 0 for folders and links
    // The entry's own last write (a link's, not its target's); absent when
    // the entry was gone by the time it was queried.
    std::optional<std::int64_t> modified_secs;
};

// Every entry of a folder except "." and "..", in the order the system
// returns them. The folder is closed before this returns. Fails with the
// system error text of the open or of a failed read.
Result<std::vector<DirectoryItem>> read_directory(const std::filesystem::path& folder);

// An open folder: what it holds is opened and queried by name, relative to
// it, so that reaching a folder deep in a tree never resolves (or even
// builds) its whole path. Move-only; the destructor closes it.
class Directory {
public:
    Directory() = default;

private:
    friend class DirectoryOpener;
    explicit Directory(OwnedHandle handle) : handle_(std::move(handle)) {}
    OwnedHandle handle_;
};

// Opens a folder by its path, links followed.
Result<Directory> open_directory(const std::filesystem::path& folder);
// Opens the folder named name inside parent; a link there is never
// followed (it fails as a folder that is not one).
Result<Directory> open_directory_in(const Directory& parent, const std::string& name);
// Every entry of the open folder except "." and "..", as read_directory
// gives them; the enumeration is closed before this returns, the folder
// stays open.
Result<std::vector<DirectoryItem>> read_directory(const Directory& folder);
// One query of the metadata of the entry named name inside folder.
Result<FileFacts> file_facts_in(const Directory& folder, const std::string& name, bool follow_links);

// An open file. Move-only; the destructor closes quietly, close() reports.
class File {
public:
    File() = default;

    bool is_open() const { return handle_.valid(); }

    // One read request at the current position: fewer bytes near the end of
    // the file, 0 at or past it.
    Result<std::size_t> read_some(std::span<std::uint8_t> buffer);
    // One read request at offset, leaving the current position alone (safe
    // from several threads at once); offsets above the signed 64-bit
    // maximum fail as seek() does.
    Result<std::size_t> read_at(std::span<std::uint8_t> buffer, std::uint64_t offset) const;
    // The open file's own facts (whatever its path names by now).
    Result<FileFacts> facts() const;
    // One write request at the current position; may accept fewer bytes.
    Result<std::size_t> write_some(std::span<const std::uint8_t> bytes);
    // Positions above the signed 64-bit maximum fail with the system's
    // "invalid argument" text rather than wrapping.
    Status seek(std::uint64_t offset);
    // Cuts or extends (with zero bytes) to exactly length; same bound.
    Status set_length(std::uint64_t length);
    // Flushes the file's bytes and facts to the disk (returns once stored).
    Status sync();
    // Closes the file and reports a failure of the close itself.
    Status close();

private:
    friend class FileOpener;
    explicit File(OwnedHandle handle) : handle_(std::move(handle)) {}
    OwnedHandle handle_;
};

// The refusal of a path that is not a regular file.
inline constexpr std::string_view kNotAFile = "Not a file";

// Opens an existing file for reading only. Anything that is not a regular
// file (links followed) is refused with "Not a file"; a FIFO or device is
// never waited on.
Result<File> open_for_reading(const std::filesystem::path& path);

enum class WriteMode {
    Truncate,   // create when missing, empty an existing file
    Keep,       // create when missing, keep an existing file's bytes
    CreateNew,  // create; fail when anything already stands at the path
    // As CreateNew, readable and writable by the current user alone
    // (mode 0600 on Linux), whatever the process's file creation mask.
    CreatePrivate,
};

// Opens a file for writing only, at position 0. Anything that already stands
// at the path and is not a regular file is refused with "Not a file"
// (a FIFO or device is never waited on).
Result<File> open_for_writing(const std::filesystem::path& path, WriteMode mode);

// Renames from to to, unless something already stands at to: then nothing
// moves and the failure is the system's "file exists" text. The check and
// the rename are one step, so a file that appears meanwhile is never
// replaced.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes folder (and any missing parents) so that only the current user may
// use the folder itself (mode 0700 on Linux), whatever the process's file
// creation mask; an existing folder is narrowed to that. Anything at the path
// that is not a folder (a link included) fails.
Status make_private_folder(const std::filesystem::path& folder);

// Flushes a folder's entries to the disk, so that a file renamed into it
// stays renamed after a power loss. A file system that cannot flush folders
// is no error.
Status sync_folder(const std::filesystem::path& folder);

// Writes every byte, repeating partial writes. A write that accepts no byte
// fails with "failed to write whole buffer"; other failures with the system
// error text. After a failure the position stands after what was written.
Status write_all(File& file, std::span<const std::uint8_t> bytes);

}  // namespace mv::platform
