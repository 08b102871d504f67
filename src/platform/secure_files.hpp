#pragma once
// File operations for trees that the program builds from names it was sent:
// a private folder made exclusively, and files below it reached one folder at
// a time without following symbolic links, so that no name (and no link that
// appears later) leads outside the folder.
//
// `parts` are plain path components below `root`: each non-empty, neither
// "." nor "..", without a separator. Anything else fails with the system's
// "invalid argument" text. Every failure is the system error text.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace mv::platform {

enum class PrivateDirOutcome { Created, AlreadyExists };

// Creates the folder itself (its parent must exist) so that only the
// current user may use it (mode 0700 on Linux). Never follows or reuses
// anything that already stands at the path: that reports AlreadyExists.
Result<PrivateDirOutcome> create_private_dir(const std::filesystem::path& dir);

// Creates root/parts... folder by folder where missing. An existing link or
// non-folder on the way fails.
Status make_dirs_beneath(const std::filesystem::path& root, std::span<const std::string> parts);

// Creates root/parts... as an empty file (an existing file is emptied); the
// folders on the way must exist. A link at any step fails.
Status create_empty_file_beneath(const std::filesystem::path& root, std::span<const std::string> parts);

// Writes bytes into the existing file root/parts... at offset, repeating
// partial writes ("failed to write whole buffer" when a write accepts
// nothing). The file is never created, emptied or reached through a link.
// Offsets above the signed 64-bit maximum fail rather than wrap.
Status write_file_beneath(const std::filesystem::path& root, std::span<const std::string> parts,
                          std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Reads exactly count bytes of the file at offset ("failed to fill whole
// buffer" when the file ends first). Links are followed; a FIFO or device is
// never waited on.
Result<std::vector<std::uint8_t>> read_file_range(const std::filesystem::path& file, std::uint64_t offset,
                                                  std::uint64_t count);

}  // namespace mv::platform
