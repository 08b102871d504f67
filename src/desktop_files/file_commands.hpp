#pragma once
// Files opened by path: registration under a handle, chunk reads by handle,
// release of handles.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_files/records.hpp"
#include "desktop_files/stores.hpp"
#include "support/result.hpp"

namespace mv::desktop_files {

// The most one chunk read returns.
inline constexpr std::uint32_t kMaxChunkBytes = 1024 * 1024;

// Registers an existing regular file (links followed) under a new handle
// for owner (the calling document); the path is stored as given. "Not a
// file" for anything else.
Result<FileEntry> register_file(DesktopFileStore& store, std::filesystem::path path, std::string owner = {});

// One read of at most kMaxChunkBytes at offset, into out (no more than out
// holds); answers how many bytes were read, fewer near the end of the file
// and 0 at or past it. The read follows the handle's path as it stands now
// (a removed file fails with the system error text, a replaced one is read
// anew) while reusing the open file of earlier reads. "Unknown file handle"
// for a handle not in the store.
Result<std::size_t> read_file_chunk_into(const DesktopFileStore& store, std::string_view handle,
                                         std::uint64_t offset, std::uint32_t length, std::span<std::uint8_t> out);

// The same read as raw bytes (same arguments, same errors).
Result<std::vector<std::uint8_t>> read_file_chunk_bytes(const DesktopFileStore& store, std::string_view handle,
                                                        std::uint64_t offset, std::uint32_t length);

// The same read as Base64 text: desktop_read_file_chunk's answer.
Result<std::string> read_file_chunk(const DesktopFileStore& store, std::string_view handle,
                                    std::uint64_t offset, std::uint32_t length);

// desktop_open_file: resolve, then register for owner.
Result<FileEntry> open_file(DesktopFileStore& store, std::string_view path, std::string owner = {});

// desktop_open_paths: each non-blank element resolved and registered, in
// order; a failing one is logged ("open path skip: ...") and left out. One
// whose file system could not answer (an input/output error, a mount whose
// server is gone) fails the call with "{path}: {error}", and what the call
// registered before it is let go.
Result<std::vector<FileEntry>> open_paths(DesktopFileStore& store, const std::vector<std::string>& paths,
                                          const std::string& owner = {});

// desktop_release_file_handles.
void release_file_handles(DesktopFileStore& store, const std::vector<std::string>& handles);

}  // namespace mv::desktop_files
