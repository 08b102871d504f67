#pragma once
// The one process-wide record of the local files that the clipboard channel
// offers to a remote session, and the lock that guards every field of it.
//
// Lock order: a caller that also holds the receive session's lock takes that
// one first; nothing takes the session's lock while holding this one.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop_clipboard/sync_status.hpp"

namespace mv::clipboard {

enum class ClipboardSource : std::uint8_t {
    None = 0,      // empty cache
    System = 1,    // read from the system clipboard
    Page = 2,      // a path list that the page supplied
    Received = 3,  // the top-level items of a committed receive
};

// What the file system says about one cached path, links followed.
struct PathStamp {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // FILETIME; absent when unreadable
    bool is_dir = false;

    bool operator==(const PathStamp&) const = default;
};

// One local item of the built file list.
struct DescriptorEntry {
    std::filesystem::path path;  // a cached path, or one met below a cached folder
    std::string name;            // the relative name written into the list
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // FILETIME
    bool is_dir = false;
    bool read_only = false;
    bool hidden = false;  // the last component begins with "."
};

struct ClipboardCache {
    std::vector<std::string> paths;  // trimmed, blanks dropped, order and duplicates kept
    std::vector<PathStamp> stamps;   // one per path
    // The built file list: both filled by one build, both emptied whenever
    // the cached list is replaced or cleared.
    std::vector<DescriptorEntry> entries;
    std::vector<std::uint8_t> descriptors;
    std::string signature;
    std::uint64_t total_bytes = 0;
    std::uint32_t entry_count = 0;
    bool too_large = false;
    ClipboardSource source = ClipboardSource::None;
};

// The lock is held only to read or replace fields, never across a
// file-system call: a path on a file system that never answers holds the
// call that looks at it and no other.
struct LockedClipboardCache {
    std::mutex mutex;
    ClipboardCache cache;
    // Each change of the cached list takes the next turn; version is the
    // turn of the list the cache holds. Work done off the lock is kept only
    // if no later turn has changed the cache meanwhile.
    std::uint64_t turns = 0;
    std::uint64_t version = 0;
};

// The process-wide cache, empty at first use and never dropped.
LockedClipboardCache& process_clipboard_cache();

// Resets every field to the empty state. The caller holds the lock.
void clear_clipboard_cache(ClipboardCache& cache);

// The status of the cache as it is (busy false, no paths). The caller holds
// the lock.
SyncStatus cached_sync_status(const ClipboardCache& cache);

}  // namespace mv::clipboard
