#pragma once
// Builds, once per cached list, the local items offered to the remote side
// and their MS-RDPECLIP file list.
#include <string_view>

#include "desktop_clipboard/clipboard_cache.hpp"
#include "support/result.hpp"

namespace mv::clipboard {

// The failure text of a list past the limits; the page looks for it.
inline constexpr std::string_view kTooLargeText = "cliprdr_too_large";

// Fills entries and descriptors from paths
// unless both are built already. Walks every cached path depth-first (a
// folder before its contents, children in listing order, links followed),
// each path once. Names are relative to the folder that holds the first
// cached path; an item outside that folder is named relative to the folder
// that holds its own cached top-level item. Fails with "cliprdr_too_large"
// (and sets tooLarge), "no clipboard files cached", "empty parent" or the
// system error text (cache unchanged). Walks the file system: run it on a
// copy of the cache, never under the cache's lock.
Status build_file_descriptor_list(ClipboardCache& cache);

}  // namespace mv::clipboard
