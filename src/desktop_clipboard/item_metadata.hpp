#pragma once
// What the clipboard transfer reads about one local item, links followed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace mv::clipboard {

// 1970-01-01T00:00:00Z as a FILETIME (100-ns intervals since 1601-01-01).
inline constexpr std::uint64_t kUnixEpochFiletime = 116'444'736'000'000'000;

struct ItemMetadata {
    std::uint64_t size = 0;      // file bytes; 0 for folders and other non-files
    std::uint64_t modified = 0;  // last write as a FILETIME (0 when before 1601)
    bool is_dir = false;
    bool read_only = false;      // no write permission for anyone
};

// Fails with the system error text ("No such file or directory (os error 2)").
Result<ItemMetadata> read_item_metadata(const std::filesystem::path& path);

// The entries of a folder, read one at a time in the order the file system
// yields them ("." and ".." excluded, nothing else filtered), so that a walk
// can stop early. Failures are the system error text.
class FolderListing {
public:
    static Result<FolderListing> open(const std::filesystem::path& folder);
    // The next entry's full path; nothing at the end.
    Result<std::optional<std::filesystem::path>> next();

private:
    std::filesystem::directory_iterator it_;
    bool started_ = false;
};

}  // namespace mv::clipboard
