#pragma once
// How every local file list enters the clipboard cache.
#include <string>
#include <vector>

#include "desktop_clipboard/clipboard_cache.hpp"
#include "platform/clipboard.hpp"
#include "support/result.hpp"

namespace mv::clipboard {

// Trims the paths and drops blanks, then (the caller must not hold the
// cache's lock, which is taken only between file-system calls): keeps the
// cache when list, source and stamps are unchanged, else replaces it and,
// unless the list was received, counts the trees against the limits
// (diagnostic lines on standard error). A call that a later change of the
// cache overtook while it looked at its paths leaves the later list in
// place and answers its status. Fails with "{path}: {error}", the cache
// unchanged, when the file system could not answer for a path (an
// input/output error, a mount whose server is gone): never a list that
// looks fine and holds nothing. An empty
// list clears the cache, except that an empty system list keeps a page list
// whose file list was built. The answer never has paths and is never busy.
Result<SyncStatus> cache_clipboard_paths(LockedClipboardCache& locked, std::vector<std::string> paths,
                                         ClipboardSource source);

// desktop_clipboard_sync: the system clipboard's file list, cached with the
// system source; the cache's present state, busy, when it cannot be read.
Result<SyncStatus> sync_from_system_clipboard(LockedClipboardCache& locked, platform::SystemClipboard& clipboard);

// desktop_clipboard_clear.
void clear_cache(LockedClipboardCache& locked);

}  // namespace mv::clipboard
