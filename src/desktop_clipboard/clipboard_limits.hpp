#pragma once
// What the remote clipboard channel accepts of one local file list. Both
// bounds are inclusive: 300 entries and exactly 209,715,200 bytes still fit.
#include <cstdint>
#include <limits>

namespace mv::clipboard {

inline constexpr std::uint32_t kMaxEntries = 300;                 // files and folders
inline constexpr std::uint64_t kMaxFileBytes = 209'715'200;       // 200 MiB of file data

// File byte sums stop at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return b > max - a ? max : a + b;
}

}  // namespace mv::clipboard
