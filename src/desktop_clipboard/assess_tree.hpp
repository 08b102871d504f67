#pragma once
// Counts a local tree against the clipboard channel's limits.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "support/result.hpp"

namespace mv::clipboard {

enum class TreeFit { Fits, TooLarge };

struct TreeCounters {
    std::uint32_t count = 0;  // files and folders counted
    std::uint64_t total = 0;  // file bytes, saturating
    std::unordered_set<std::string> visited;  // path keys already counted
};

// Counts path and, for a folder, everything below it (links followed), in
// the order the file system lists them. Stops as soon as a limit is passed;
// the counters then hold the values at that moment. Fails with the system
// error text of a metadata read or a listing.
Result<TreeFit> assess_tree(const std::filesystem::path& path, TreeCounters& counters);

}  // namespace mv::clipboard
