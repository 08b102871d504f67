#include "desktop_clipboard/cache_paths.hpp"

#include "desktop_clipboard/assess_tree.hpp"
#include "desktop_clipboard/diagnostics.hpp"
#include "desktop_clipboard/path_stamps.hpp"
#include "platform/system_error.hpp"
#include "support/unicode.hpp"

namespace mv::clipboard {
namespace {

// Counts the cached trees into the cache. Fails with "{path}: {error}"
// when the file system could not answer for a path: such a list is not
// cached. Other failures leave the counts 0, 0, false.
Status assess_paths(ClipboardCache& cache) {
    TreeCounters counters;
    for (const auto& path : cache.paths) {
        auto fit = assess_tree(path, counters);
        if (!fit) {
            log_line("[desktop_clipboard] assess_tree failed: " + fit.error());
            if (platform::is_storage_failure(fit.error())) return fail(path + ": " + fit.error());
            return {};
        }
        if (*fit == TreeFit::TooLarge) {
            cache.entry_count = counters.count;
            cache.total_bytes = counters.total;
            cache.too_large = true;
            log_line("[desktop_clipboard] Cliprdr refusal: " + std::to_string(counters.count) + " entries / " +
                     std::to_string(counters.total) +
                     " bytes exceeds limits \xE2\x80\x94 use File transfer");
            return {};
        }
    }
    cache.entry_count = counters.count;
    cache.total_bytes = counters.total;
    return {};
}

}  // namespace

Result<SyncStatus> cache_clipboard_paths(LockedClipboardCache& locked, std::vector<std::string> paths,
                                         ClipboardSource source) {
    std::vector<std::string> trimmed;
    for (const auto& path : paths) {
        auto text = unicode::trim(path);
        if (!text.empty()) trimmed.emplace_back(text);
    }

    std::uint64_t turn = 0;
    {
        std::lock_guard lock(locked.mutex);
        ClipboardCache& cache = locked.cache;
        turn = ++locked.turns;
        if (trimmed.empty()) {
            // A system clipboard without files does not throw away a page list
            // whose file list the remote side may be reading.
            if (source == ClipboardSource::System && cache.source == ClipboardSource::Page &&
                !cache.descriptors.empty())
                return cached_sync_status(cache);
            clear_clipboard_cache(cache);
            locked.version = turn;
            return cached_sync_status(cache);
        }
    }

    // The file system is asked with no lock held.
    std::vector<PathStamp> stamps;
    stamps.reserve(trimmed.size());
    for (const auto& path : trimmed) stamps.push_back(stamp_path(path));
    {
        std::lock_guard lock(locked.mutex);
        const ClipboardCache& cache = locked.cache;
        // A later call has changed the cache: its list stands.
        if (locked.version > turn) return cached_sync_status(cache);
        if (source == cache.source && trimmed == cache.paths && stamps_equal(stamps, cache.stamps))
            return cached_sync_status(cache);
    }

    ClipboardCache fresh;
    fresh.source = source;
    fresh.signature = clipboard_signature(trimmed, stamps);
    fresh.paths = std::move(trimmed);
    fresh.stamps = std::move(stamps);
    if (source != ClipboardSource::Received) {
        if (Status readable = assess_paths(fresh); !readable) return fail(std::move(readable.error()));
    }

    std::lock_guard lock(locked.mutex);
    if (locked.version < turn) {
        locked.cache = std::move(fresh);
        locked.version = turn;
    }
    return cached_sync_status(locked.cache);
}

Result<SyncStatus> sync_from_system_clipboard(LockedClipboardCache& locked, platform::SystemClipboard& clipboard) {
    // The clipboard is read (and, on Windows, closed) before the cache's lock.
    platform::ClipboardFileList list = clipboard.read_files();
    if (list.busy) {
        std::lock_guard lock(locked.mutex);
        SyncStatus status = cached_sync_status(locked.cache);
        status.busy = true;
        return status;
    }
    return cache_clipboard_paths(locked, std::move(list.paths), ClipboardSource::System);
}

void clear_cache(LockedClipboardCache& locked) {
    std::lock_guard lock(locked.mutex);
    clear_clipboard_cache(locked.cache);
    locked.version = ++locked.turns;
}

}  // namespace mv::clipboard
