#pragma once
// What the remote side asks of the offered files: the file list itself and
// the answers to its file contents requests, as Base64 text.
#include <cstdint>
#include <string>

#include "desktop_clipboard/clipboard_cache.hpp"
#include "support/result.hpp"

namespace mv::clipboard {

inline constexpr std::int32_t kFileContentsSize = 0x1;   // FILECONTENTS_SIZE
inline constexpr std::int32_t kFileContentsRange = 0x2;  // FILECONTENTS_RANGE

// desktop_clipboard_format_data: builds the file list when needed and
// answers it in Base64. The cache's lock is never held while the files are
// looked at or read, here or below.
Result<std::string> file_list_base64(LockedClipboardCache& locked);

// desktop_clipboard_file_contents: the size of entry list_index (8 bytes little-endian) or a range of its bytes, in Base64.
// Fails with the build's text, "invalid file index {}", "cannot read
// directory contents", "invalid read offset", "unsupported dw_flags {}",
// "failed to fill whole buffer" or the system error text.
Result<std::string> read_file_contents(LockedClipboardCache& locked, std::int32_t list_index,
                                       std::int32_t dw_flags, std::int32_t position_low,
                                       std::int32_t position_high, std::int32_t cb_requested);

}  // namespace mv::clipboard
