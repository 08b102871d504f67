/*
 * Implements the Linux side of the platform file layer: opening regular files and folders, listing
 * folders, querying file facts, and sequential or positioned reads and writes. Raw descriptors
 * from open and openat are wrapped at once through FileOpener or DirectoryOpener, so the failure
 * returns that follow them close the descriptor through its new owner. Reads, writes, truncation
 * and fsync are retried when a signal interrupts them (EINTR). facts_of is the one place a struct
 * stat becomes FileFacts, shared by path, descriptor and folder-relative queries.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/file_io.hpp"
#include "platform/linux/owned_descriptor.hpp"
#include "platform/system_error.hpp"

namespace mv::platform {

// Wraps a raw descriptor in an OwnedHandle and hands it to a File, which owns it from then on.
class FileOpener {
public:
    static File adopt(int handle) { return File(OwnedHandle(handle)); }
};

namespace {

// Sockets, FIFOs and devices all become Other; Symlink can only appear when the stat data came
// from a call that does not follow links.
FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::Symlink;
    return FileKind::Other;
}

FileFacts facts_of(const struct stat& info) {
    FileFacts facts;
    facts.kind = kind_of(info.st_mode);
    // A negative st_size is clamped to 0 instead of wrapping to a huge unsigned value.
    facts.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // tv_sec already rounds down: a time before 1970 has a negative tv_sec
    // and a non-negative tv_nsec.
    facts.modified_secs = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    // The (device, inode) pair is equal for two paths that name the same file.
    facts.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return facts;
}

// Offsets are cast to off_t for the system calls; a value above its maximum would turn negative
// (2^63 with a 64-bit off_t), so callers reject it with EINVAL before casting.
bool above_signed_max(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

// Opened non-blocking so that a FIFO without a peer or a device can never
// hold the caller; a regular file is then switched back to blocking I/O.
Result<File> open_regular(const std::filesystem::path& path, int flags, mode_t mode = 0666) {
    // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
    const int handle = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (handle < 0) {
        // Write-only opens of a FIFO without a reader fail with ENXIO.
        if (errno == ENXIO && (flags & O_ACCMODE) != O_RDONLY) return fail(std::string(kNotAFile));
        return fail(last_system_error_text());
    }
    // Adopted before the checks below, so each of their failure returns closes the descriptor.
    File file = FileOpener::adopt(handle);
    struct stat info {};
    if (::fstat(handle, &info) != 0) return fail(last_system_error_text());
    // With O_CREAT an existing path may still name a folder, FIFO or device; all of these are
    // refused here after opening.
    if (!S_ISREG(info.st_mode)) return fail(std::string(kNotAFile));
    // Read, change and write back the status flags: only O_NONBLOCK is cleared and the rest are
    // kept.
    const int status_flags = ::fcntl(handle, F_GETFL);
    if (status_flags < 0 || ::fcntl(handle, F_SETFL, status_flags & ~O_NONBLOCK) != 0)
        return fail(last_system_error_text());
    return file;
}

}  // namespace

Result<FileFacts> file_facts(const std::filesystem::path& path, bool follow_links) {
    struct stat info {};
    // stat reports the link's target, lstat the link itself, so only the lstat path can yield
    // FileKind::Symlink.
    const int rc = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (rc != 0) return fail(last_system_error_text());
    return facts_of(info);
}

namespace {

struct CloseEnumeration {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
// A folder's enumeration, closed with its descriptor when the owner ends.
using Enumeration = std::unique_ptr<DIR, CloseEnumeration>;

}  // namespace

// Reads an enumeration to its end and closes it.
static Result<std::vector<DirectoryItem>> read_entries(Enumeration dir) {
    // The enumeration's own descriptor, so fstatat resolves each name in the very folder being
    // read, even if its path has since changed.
    const int dir_handle = ::dirfd(dir.get());
    std::vector<DirectoryItem> items;
    for (;;) {
        // readdir returns null both at the end and on error; errno is cleared first so only a set
        // errno means failure.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(last_system_error_text());
            return items;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        DirectoryItem item;
        item.name = std::string(name);
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW reports a link as Symlink rather than as what it points to.
        if (::fstatat(dir_handle, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            const FileFacts facts = facts_of(info);
            item.kind = facts.kind;
            // Folders and links get no size; item.size keeps its default for them.
            if (item.kind != FileKind::Directory && item.kind != FileKind::Symlink) item.size = facts.size;
            item.modified_secs = facts.modified_secs;
        } else {
            // Gone since the enumeration saw it: keep what the entry itself says.
            switch (entry->d_type) {
                case DT_REG: item.kind = FileKind::Regular; break;
                case DT_DIR: item.kind = FileKind::Directory; break;
                case DT_LNK: item.kind = FileKind::Symlink; break;
                default: item.kind = FileKind::Other; break;
            }
        }
        items.push_back(std::move(item));
    }
}

Result<std::vector<DirectoryItem>> read_directory(const std::filesystem::path& folder) {
    // The Enumeration closes the listing on any return, including the failures inside
    // read_entries.
    Enumeration dir(::opendir(folder.c_str()));
    if (!dir) return fail(last_system_error_text());
    return read_entries(std::move(dir));
}

class DirectoryOpener {
public:
    static Directory adopt(int handle) { return Directory(OwnedHandle(handle)); }
    // The folder's raw descriptor for *at calls; the Directory keeps ownership.
    static int handle(const Directory& folder) { return descriptor_of(folder.handle_); }
};

Result<Directory> open_directory(const std::filesystem::path& folder) {
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return fail(last_system_error_text());
    return DirectoryOpener::adopt(handle);
}

Result<Directory> open_directory_in(const Directory& parent, const std::string& name) {
    const int handle =
        ::openat(DirectoryOpener::handle(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return fail(last_system_error_text());
    return DirectoryOpener::adopt(handle);
}

Result<std::vector<DirectoryItem>> read_directory(const Directory& folder) {
    // The enumeration takes a descriptor of its own and closes it; the
    // folder's stays open for what it holds.
    OwnedDescriptor copy(::fcntl(DirectoryOpener::handle(folder), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) return fail(last_system_error_text());
    // On success fdopendir takes the descriptor; on failure copy still owns it and closes it.
    Enumeration dir(::fdopendir(copy.get()));
    if (!dir) return fail(last_system_error_text());
    (void)copy.release();  // the enumeration's now
    ::rewinddir(dir.get());  // the copy shares its position with the folder's descriptor
    return read_entries(std::move(dir));
}

Result<FileFacts> file_facts_in(const Directory& folder, const std::string& name, bool follow_links) {
    struct stat info {};
    if (::fstatat(DirectoryOpener::handle(folder), name.c_str(), &info, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return fail(last_system_error_text());
    return facts_of(info);
}

Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer) {
    // An empty buffer returns 0 with no system call, so 0 from a non-empty buffer means end of
    // file.
    if (buffer.empty()) return 0;
    for (;;) {
        // May read fewer bytes than the buffer holds; callers loop for the rest.
        const ssize_t got = ::read(descriptor_of(handle_), buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

// pread leaves the file position alone, which is why this is const and does not disturb read_some
// or write_some.
Result<std::size_t> File::read_at(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
    if (above_signed_max(offset)) return fail(system_error_text(EINVAL));
    if (buffer.empty()) return 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor_of(handle_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

Result<FileFacts> File::facts() const {
    struct stat info {};
    if (::fstat(descriptor_of(handle_), &info) != 0) return fail(last_system_error_text());
    return facts_of(info);
}

// May write fewer bytes than given; write_all loops until all are written.
Result<std::size_t> File::write_some(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    for (;;) {
        const ssize_t put = ::write(descriptor_of(handle_), bytes.data(), bytes.size());
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

// Sets the absolute position that read_some and write_some continue from.
Status File::seek(std::uint64_t offset) {
    if (above_signed_max(offset)) return fail(system_error_text(EINVAL));
    if (::lseek(descriptor_of(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
        return fail(last_system_error_text());
    return {};
}

// ftruncate either cuts the file or extends it, reading the new tail back as zeros.
Status File::set_length(std::uint64_t length) {
    if (above_signed_max(length)) return fail(system_error_text(EINVAL));
    for (;;) {
        if (::ftruncate(descriptor_of(handle_), static_cast<off_t>(length)) == 0) return {};
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

Status File::sync() {
    for (;;) {
        if (::fsync(descriptor_of(handle_)) == 0) return {};
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

// Reports a failed close; the handle is given up either way, as OwnedHandle::close does.
Status File::close() { return handle_.close(); }

Result<File> open_for_reading(const std::filesystem::path& path) { return open_regular(path, O_RDONLY); }

Result<File> open_for_writing(const std::filesystem::path& path, WriteMode mode) {
    // Every mode creates a missing file; the modes differ only for an existing one. Truncate
    // empties it, Keep leaves its bytes and writing starts at offset 0, CreateNew fails with
    // EEXIST.
    int flags = O_WRONLY | O_CREAT;
    switch (mode) {
        case WriteMode::Truncate: flags |= O_TRUNC; break;
        case WriteMode::Keep: break;
        case WriteMode::CreateNew: flags |= O_EXCL; break;
        // Also exclusive, and asks for 0600 (owner only, before the creation mask) instead of
        // 0666.
        case WriteMode::CreatePrivate: return open_regular(path, flags | O_EXCL, 0600);
    }
    return open_regular(path, flags);
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The rename fails with EEXIST rather than replacing an existing target; relative paths
    // resolve against the working folder.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return fail(last_system_error_text());
    }
    return {};
}

Status make_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // Parents are made with default modes; only the last folder is made private.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(system_error_text(error));
    // EEXIST is accepted even when the path is not a folder; the O_DIRECTORY open below then fails
    // for it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_system_error_text());
    // The mode asked for at creation is cut by the creation mask; an older
    // folder may have been made wider.
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return fail(last_system_error_text());
    File opened = FileOpener::adopt(handle);  // closes it on every way out
    struct stat info {};
    if (::fstat(handle, &info) != 0) return fail(last_system_error_text());
    // The mask 07777 includes the setuid, setgid and sticky bits, so 0755 and 02700 are both reset
    // to 0700; fchmod acts on the same object that was checked.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(handle, 0700) != 0) return fail(last_system_error_text());
    return {};
}

Status sync_folder(const std::filesystem::path& folder) {
    // Flushing the folder itself makes its entries, such as a finished rename, durable.
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return fail(last_system_error_text());
    File opened = FileOpener::adopt(handle);  // closes it on every way out
    for (;;) {
        if (::fsync(handle) == 0) return {};
        // Some file systems have no way to flush a folder.
        if (errno == EINVAL || errno == EROFS) return {};
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

// Loops on partial writes: for 10 bytes, a write of 4 leaves a 6-byte subspan for the next pass.
Status write_all(File& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto put = file.write_some(bytes);
        if (!put) return fail(std::move(put.error()));
        // A write that takes no bytes is turned into a failure, so the loop cannot spin forever.
        if (*put == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(*put);
    }
    return {};
}

}  // namespace mv::platform
