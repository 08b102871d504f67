#pragma once
// How every local file list enters the clipboard cache.
#include <string>
#include <vector>

#include "desktop_clipboard/clipboard_cache.hpp"
#include "platform/clipboard.hpp"

namespace mv::clipboard {

// Trims the paths and drops blanks, then, under the cache's lock (the caller
// must not hold it): keeps the cache when list, source and stamps are
// unchanged, else replaces it and, unless the list was received, counts the
// trees against the limits (diagnostic lines on standard error). An empty
// list clears the cache, except that an empty system list keeps a page list
// whose file list was built. The answer never has paths and is never busy.
SyncStatus cache_clipboard_paths(LockedClipboardCache& locked, std::vector<std::string> paths,
                                 ClipboardSource source);

// desktop_clipboard_sync: the system clipboard's file list, cached with the
// system source; the cache's present state, busy, when it cannot be read.
SyncStatus sync_from_system_clipboard(LockedClipboardCache& locked, platform::SystemClipboard& clipboard);

// desktop_clipboard_clear.
void clear_cache(LockedClipboardCache& locked);

}  // namespace mv::clipboard
