/*
 * Walks a path depth-first in listing order, counting each path key once and adding file sizes
 * with saturation; the counters carry across calls, so several roots share one budget.
 */
#include "desktop_clipboard/assess_tree.hpp"

#include "desktop_clipboard/clipboard_limits.hpp"
#include "desktop_clipboard/item_metadata.hpp"
#include "desktop_clipboard/path_parts.hpp"

namespace mv::clipboard {

Result<TreeFit> assess_tree(const std::filesystem::path& path, TreeCounters& counters) {
    // A key already counted adds nothing and fits.
    if (!counters.visited.insert(path_key(path.string())).second) return TreeFit::Fits;
    auto meta = read_item_metadata(path);
    if (!meta) return fail(std::move(meta.error()));
    ++counters.count;
    if (!meta->is_dir) counters.total = saturating_add(counters.total, meta->size);
    // The item is counted before the check, so the item that passes a limit stays in the counters:
    // the 301st entry gives TooLarge.
    if (counters.count > kMaxEntries || counters.total > kMaxFileBytes) return TreeFit::TooLarge;
    if (!meta->is_dir) return TreeFit::Fits;
    auto listing = FolderListing::open(path);
    if (!listing) return fail(std::move(listing.error()));
    for (;;) {
        auto child = listing->next();
        if (!child) return fail(std::move(child.error()));
        if (!*child) return TreeFit::Fits;
        auto fit = assess_tree(**child, counters);
        if (!fit || *fit == TreeFit::TooLarge) return fit;
    }
}

}  // namespace mv::clipboard
