#include "desktop_clipboard/cache_paths.hpp"

#include "desktop_clipboard/assess_tree.hpp"
#include "desktop_clipboard/diagnostics.hpp"
#include "desktop_clipboard/path_stamps.hpp"
#include "support/unicode.hpp"

namespace mv::clipboard {
namespace {

void assess_paths(ClipboardCache& cache) {
    TreeCounters counters;
    for (const auto& path : cache.paths) {
        auto fit = assess_tree(path, counters);
        if (!fit) {
            log_line("[desktop_clipboard] assess_tree failed: " + fit.error());
            return;  // counts stay 0, 0, false
        }
        if (*fit == TreeFit::TooLarge) {
            cache.entry_count = counters.count;
            cache.total_bytes = counters.total;
            cache.too_large = true;
            log_line("[desktop_clipboard] Cliprdr refusal: " + std::to_string(counters.count) + " entries / " +
                     std::to_string(counters.total) +
                     " bytes exceeds limits \xE2\x80\x94 use File transfer");
            return;
        }
    }
    cache.entry_count = counters.count;
    cache.total_bytes = counters.total;
}

}  // namespace

SyncStatus cache_clipboard_paths(LockedClipboardCache& locked, std::vector<std::string> paths,
                                 ClipboardSource source) {
    std::vector<std::string> trimmed;
    for (const auto& path : paths) {
        auto text = unicode::trim(path);
        if (!text.empty()) trimmed.emplace_back(text);
    }

    std::lock_guard lock(locked.mutex);
    ClipboardCache& cache = locked.cache;
    if (trimmed.empty()) {
        // A system clipboard without files does not throw away a page list
        // whose file list the remote side may be reading.
        if (source == ClipboardSource::System && cache.source == ClipboardSource::Page &&
            !cache.descriptors.empty())
            return cached_sync_status(cache);
        clear_clipboard_cache(cache);
        return cached_sync_status(cache);
    }

    std::vector<PathStamp> stamps;
    stamps.reserve(trimmed.size());
    for (const auto& path : trimmed) stamps.push_back(stamp_path(path));
    std::string signature = clipboard_signature(trimmed, stamps);

    if (source == cache.source && trimmed == cache.paths && stamps_equal(stamps, cache.stamps))
        return cached_sync_status(cache);

    cache.entries.clear();
    cache.descriptors.clear();
    cache.source = source;
    cache.paths = std::move(trimmed);
    cache.stamps = std::move(stamps);
    cache.signature = std::move(signature);
    cache.total_bytes = 0;
    cache.entry_count = 0;
    cache.too_large = false;
    if (source != ClipboardSource::Received) assess_paths(cache);
    return cached_sync_status(cache);
}

SyncStatus sync_from_system_clipboard(LockedClipboardCache& locked, platform::SystemClipboard& clipboard) {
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
}

}  // namespace mv::clipboard
