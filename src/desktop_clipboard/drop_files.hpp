#pragma once
// The Windows file drop block (CF_HDROP): a 20-byte DROPFILES header followed
// by the names, each ended by a NUL, with one more NUL after the last. Pure
// byte functions for the Win32 clipboard backend, identical on every platform.
//
// Header, little-endian: pFiles (offset of the names, 4 bytes), pt.x, pt.y,
// fNC (4 bytes each), fWide (4 bytes: non-zero for UTF-16 names).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mv::clipboard {

inline constexpr std::size_t kDropFilesHeaderBytes = 20;
// No name is read beyond this many units, whatever the block holds.
inline constexpr std::size_t kMaxDropNameUnits = 65'537;

// The wide name list: each path as UTF-16 followed by a NUL unit, in order,
// then one NUL unit more.
std::u16string drop_files_name_list(std::span<const std::string> paths);

// The whole block for a list of paths: pFiles 20, pt 0/0, fNC 0, fWide 1,
// then the wide name list.
std::vector<std::uint8_t> write_drop_files(std::span<const std::string> paths);

// Converts one narrow name from the system's ANSI code page to UTF-8.
using NarrowDecoder = std::function<std::string(std::string_view)>;

// The names of a block, read within its bounds: wide names with unpaired
// surrogates replaced by U+FFFD, narrow ones through decode_narrow. An empty
// name, the end of the block or a pFiles offset past it ends the list.
std::vector<std::string> read_drop_files(std::span<const std::uint8_t> block, const NarrowDecoder& decode_narrow);

}  // namespace mv::clipboard
