/*
 * Creates, writes and reads files beneath a root folder given as a list of single names, walking
 * one folder at a time with openat and O_NOFOLLOW so no symbolic link along the walk, or as the
 * last name, is followed. check_parts refuses an empty list and any part that is empty, "." or
 * "..", or holds a slash or NUL, keeping each step one name deep. open_parent_of_last reaches the
 * folder holding the last part, and the callers open that part relative to it. Descriptors live in
 * OwnedDescriptor, so every early return closes them; create_private_dir and read_file_range take
 * plain paths instead.
 */
#include "platform/secure_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "platform/linux/owned_descriptor.hpp"
#include "platform/system_error.hpp"

namespace mv::platform {
namespace {

// Each folder is opened without following a final link, so a link where a folder is expected makes
// the open fail.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Non-blocking so that a FIFO or device can never hold the caller.
constexpr int kFileFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

bool plain_name(const std::string& part) {
    // A std::string may hold a NUL that c_str would cut short, e.g. "a\0b" opening "a", so such
    // parts are refused.
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
           part.find('\0') == std::string::npos;
}

Status check_parts(std::span<const std::string> parts) {
    // An empty list has no last part to act on.
    if (parts.empty()) return fail(system_error_text(EINVAL));
    for (const auto& part : parts)
        if (!plain_name(part)) return fail(system_error_text(EINVAL));
    return {};
}

bool above_signed_max(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

Result<OwnedDescriptor> open_root(const std::filesystem::path& root) {
    OwnedDescriptor dir(::open(root.c_str(), kDirFlags));
    // O_NOFOLLOW applies only to the root's last component; earlier components of root resolve
    // normally.
    if (dir.get() < 0) return fail(last_system_error_text());
    return dir;
}

Result<OwnedDescriptor> open_child_dir(const OwnedDescriptor& parent, const std::string& name) {
    OwnedDescriptor dir(::openat(parent.get(), name.c_str(), kDirFlags));
    if (dir.get() < 0) return fail(last_system_error_text());
    return dir;
}

// The folder that holds the last part, reached without following links.
Result<OwnedDescriptor> open_parent_of_last(const std::filesystem::path& root, std::span<const std::string> parts) {
    auto dir = open_root(root);
    if (!dir) return dir;
    // Stops one short of the end: for parts {a, b, c} it opens root, then a, then b, and returns
    // b.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto next = open_child_dir(*dir, parts[i]);
        if (!next) return next;
        *dir = std::move(*next);
    }
    return dir;
}

}  // namespace

Result<PrivateDirOutcome> create_private_dir(const std::filesystem::path& dir) {
    // The mode 0700 is cut further by the creation mask; an existing path is accepted without
    // checking its type or mode.
    if (::mkdir(dir.c_str(), 0700) == 0) return PrivateDirOutcome::Created;
    if (errno == EEXIST) return PrivateDirOutcome::AlreadyExists;
    return fail(last_system_error_text());
}

Status make_dirs_beneath(const std::filesystem::path& root, std::span<const std::string> parts) {
    if (auto ok = check_parts(parts); !ok) return ok;
    auto dir = open_root(root);
    if (!dir) return fail(std::move(dir.error()));
    for (const auto& part : parts) {
        // EEXIST is accepted; open_child_dir then confirms the part is a real folder and not a
        // link.
        if (::mkdirat(dir->get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(last_system_error_text());
        auto next = open_child_dir(*dir, part);
        if (!next) return fail(std::move(next.error()));
        *dir = std::move(*next);
    }
    return {};
}

Status create_empty_file_beneath(const std::filesystem::path& root, std::span<const std::string> parts) {
    if (auto ok = check_parts(parts); !ok) return ok;
    auto dir = open_parent_of_last(root, parts);
    if (!dir) return fail(std::move(dir.error()));
    // O_TRUNC empties an existing file; O_NONBLOCK keeps a FIFO at that name from blocking the
    // open.
    OwnedDescriptor file(::openat(dir->get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | kFileFlags, 0666));
    if (file.get() < 0) return fail(last_system_error_text());
    // Closes through close() so a failed close is reported instead of ignored.
    return file.close();
}

Status write_file_beneath(const std::filesystem::path& root, std::span<const std::string> parts,
                          std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (auto ok = check_parts(parts); !ok) return ok;
    auto dir = open_parent_of_last(root, parts);
    if (!dir) return fail(std::move(dir.error()));
    // No O_CREAT: the file must already exist.
    OwnedDescriptor file(::openat(dir->get(), parts.back().c_str(), O_WRONLY | kFileFlags));
    if (file.get() < 0) return fail(last_system_error_text());
    if (above_signed_max(offset)) return fail(system_error_text(EINVAL));
    auto position = static_cast<off_t>(offset);
    while (!bytes.empty()) {
        // pwrite at an explicit position: from offset 100 with 10 bytes, a write of 4 moves
        // position to 104 and leaves 6.
        const ssize_t put = ::pwrite(file.get(), bytes.data(), bytes.size(), position);
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        // A write that takes no bytes is a failure, so the loop cannot spin forever.
        if (put == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(put));
        position += put;
    }
    return file.close();
}

Result<std::vector<std::uint8_t>> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                                  std::uint64_t count) {
    // A plain path opened normally, links included; O_NONBLOCK keeps a FIFO from blocking the
    // open.
    OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return fail(last_system_error_text());
    if (above_signed_max(offset) || count > std::numeric_limits<std::size_t>::max())
        return fail(system_error_text(EINVAL));
    // The whole count is allocated up front; a count of 0 skips the loop and returns an empty
    // vector.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::size_t filled = 0;
    auto position = static_cast<off_t>(offset);
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(file.get(), bytes.data() + filled, bytes.size() - filled, position);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        // Reaching end of file before count bytes is a failure, never a short result.
        if (got == 0) return fail("failed to fill whole buffer");
        filled += static_cast<std::size_t>(got);
        position += got;
    }
    return bytes;
}

}  // namespace mv::platform
