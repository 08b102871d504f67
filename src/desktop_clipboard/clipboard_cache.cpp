/*
 * Keeps the process-wide cache in a function-local static, resets it by assigning a default value,
 * and derives a sync status from its fields.
 */
#include "desktop_clipboard/clipboard_cache.hpp"

namespace mv::clipboard {

LockedClipboardCache& process_clipboard_cache() {
    static LockedClipboardCache instance;
    return instance;
}

void clear_clipboard_cache(ClipboardCache& cache) { cache = ClipboardCache{}; }

SyncStatus cached_sync_status(const ClipboardCache& cache) {
    SyncStatus status;
    // Cached paths or a built descriptor list each count as files.
    status.has_files = !cache.paths.empty() || !cache.descriptors.empty();
    status.signature = cache.signature;
    status.too_large = cache.too_large;
    status.entry_count = cache.entry_count;
    status.total_bytes = cache.total_bytes;
    return status;
}

}  // namespace mv::clipboard
