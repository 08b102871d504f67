/*
 * Captures a path's size, kind and last-write time as a stamp, and renders paths and stamps
 * together as one signature string.
 */
#include "desktop_clipboard/path_stamps.hpp"

#include <algorithm>

#include "desktop_clipboard/item_metadata.hpp"

namespace mv::clipboard {
namespace {

// Nanoseconds since 1970 of a FILETIME after 1970; can exceed 64 bits.
std::string nanos_text(std::optional<std::uint64_t> modified) {
    if (!modified || *modified <= kUnixEpochFiletime) return "0";
    // Uses 128 bits because 100 times a 64-bit tick count can exceed 2^64; the epoch plus 15 ticks
    // gives 1500.
    unsigned __int128 nanos = static_cast<unsigned __int128>(*modified - kUnixEpochFiletime) * 100;
    std::string digits;
    while (nanos != 0) {
        digits += static_cast<char>('0' + static_cast<int>(nanos % 10));
        nanos /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

PathStamp stamp_path(const std::string& path) {
    auto meta = read_item_metadata(path);
    // Any metadata failure yields the default stamp instead of an error.
    if (!meta) return {};
    return PathStamp{meta->size, meta->modified, meta->is_dir};
}

bool stamps_equal(std::span<const PathStamp> a, std::span<const PathStamp> b) {
    // Uses the four-iterator form, so lists of different lengths compare unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::string clipboard_signature(std::span<const std::string> paths, std::span<const PathStamp> stamps) {
    std::string signature;
    std::vector<std::string> parts(paths.begin(), paths.end());
    for (const auto& stamp : stamps)
        parts.push_back(std::to_string(stamp.size) + ':' + nanos_text(stamp.modified) + ':' +
                        (stamp.is_dir ? "true" : "false"));
    // Paths {"/a"} with one 5-byte file stamped 10 ticks after 1970 give "/a|5:1000:false".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) signature += '|';
        signature += parts[i];
    }
    return signature;
}

}  // namespace mv::clipboard
