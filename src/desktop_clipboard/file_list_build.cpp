/*
 * Turns the cached local paths into the items and the file list offered to the remote side.
 * build_file_descriptor_list takes the folder holding the first path as the naming base, then
 * walks each path depth-first through collect_descriptor_entries. Every step of the walk shares
 * one Walk: its seen-set skips a path met twice, and its entry count and running file-byte total
 * enforce the limits as they grow. Only after the whole walk succeeds are the entries turned into
 * descriptor records and stored in the cache, together with the count and the byte total.
 */
#include "desktop_clipboard/file_list_build.hpp"

#include <unordered_set>

#include "desktop_clipboard/clipboard_limits.hpp"
#include "desktop_clipboard/file_descriptor_list.hpp"
#include "desktop_clipboard/item_metadata.hpp"
#include "desktop_clipboard/path_parts.hpp"
#include "support/unicode.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;

struct Walk {
    PathParts base;  // the folder that holds the first cached path
    std::vector<DescriptorEntry> entries;
    // path_key texts of the paths already walked, so a path reached twice, whether through two
    // cached paths or a folder and its contents, is entered once.
    std::unordered_set<std::string> seen;
    // Saturating sum of file sizes so far, compared with kMaxFileBytes after each file.
    std::uint64_t file_bytes = 0;
};

std::optional<PathParts> parent_of(const PathParts& path) {
    if (path.names.empty()) return std::nullopt;
    PathParts parent = path;
    parent.names.pop_back();
    return parent;
}

std::string join_names(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += '/';
        joined += name;
    }
    return joined;
}

// The item's name relative to the base folder, or to the folder holding
// its top-level item; never an absolute path.
Result<std::string> relative_name(const Walk& walk, const PathParts& top, const PathParts& item) {
    // Base /home/u/docs and item /home/u/docs/a/b.txt give "a/b.txt". An item outside the base,
    // such as child /tmp/x/y of top /tmp/x, gives "x/y". Otherwise all the names are joined
    // without the root.
    if (auto below = names_below(walk.base, item)) return join_names(*below);
    auto top_parent = parent_of(top);
    if (!top_parent) return fail("empty parent");
    auto below = names_below(*top_parent, item);
    return below ? join_names(*below) : join_names(item.names);
}

bool hidden_name(const PathParts& item) {
    if (item.names.empty()) return false;
    const std::string& last = item.names.back();
    // A dot name counts as hidden only when it is valid UTF-8.
    return !last.empty() && last.front() == '.' && unicode::is_valid_utf8(last);
}

Status collect_descriptor_entries(Walk& walk, const PathParts& top, const fs::path& path) {
    const std::string text = path.string();
    // A duplicate returns success without counting or reading anything.
    if (!walk.seen.insert(path_key(text)).second) return {};
    // Checked before the item is added, so the walk never holds more than kMaxEntries entries.
    if (walk.entries.size() >= kMaxEntries) return fail(std::string(kTooLargeText));
    auto meta = read_item_metadata(path);
    if (!meta) return fail(std::move(meta.error()));
    if (!meta->is_dir) {
        walk.file_bytes = saturating_add(walk.file_bytes, meta->size);
        if (walk.file_bytes > kMaxFileBytes) return fail(std::string(kTooLargeText));
    }
    const PathParts parts = split_path(text);
    auto name = relative_name(walk, top, parts);
    if (!name) return fail(std::move(name.error()));
    walk.entries.push_back(DescriptorEntry{path, std::move(*name), meta->size, meta->modified, meta->is_dir,
                                           meta->read_only, hidden_name(parts)});
    if (!meta->is_dir) return {};
    auto listing = FolderListing::open(path);
    if (!listing) return fail(std::move(listing.error()));
    for (;;) {
        auto child = listing->next();
        if (!child) return fail(std::move(child.error()));
        // An empty optional means the listing is exhausted and this folder's children are done.
        if (!*child) return {};
        if (auto ok = collect_descriptor_entries(walk, top, **child); !ok) return ok;
    }
}

std::vector<std::uint8_t> file_list_bytes(const std::vector<DescriptorEntry>& entries) {
    std::vector<DescriptorRecord> records;
    records.reserve(entries.size());
    for (const auto& entry : entries)
        records.push_back(DescriptorRecord{descriptor_name(entry.name),
                                           descriptor_attributes(entry.is_dir, entry.read_only, entry.hidden),
                                           descriptor_write_time(entry.modified), entry.size});
    return write_file_list(records);
}

}  // namespace

Status build_file_descriptor_list(ClipboardCache& cache) {
    if (cache.too_large) return fail(std::string(kTooLargeText));
    // Both lists present means this copy was already built; if either one is missing, the whole
    // build runs again.
    if (!cache.descriptors.empty() && !cache.entries.empty()) return {};
    if (cache.paths.empty()) return fail("no clipboard files cached");
    auto base = parent_of(split_path(cache.paths.front()));
    if (!base) return fail("empty parent");

    Walk walk;
    walk.base = std::move(*base);
    for (const auto& path : cache.paths) {
        auto ok = collect_descriptor_entries(walk, split_path(path), fs::path(path));
        if (ok) continue;
        // Only the size failure is recorded in the cache; any other failure leaves the cache as it
        // was.
        if (ok.error() == kTooLargeText) {
            cache.too_large = true;
            cache.entries.clear();
            cache.descriptors.clear();
        }
        return ok;
    }
    // Each file entry's size was added once to file_bytes, so this total equals it and stays
    // within kMaxFileBytes.
    std::uint64_t total = 0;
    for (const auto& entry : walk.entries)
        if (!entry.is_dir) total += entry.size;
    cache.entry_count = static_cast<std::uint32_t>(walk.entries.size());
    cache.total_bytes = total;
    // Built from walk.entries before they are moved into the cache.
    cache.descriptors = file_list_bytes(walk.entries);
    cache.entries = std::move(walk.entries);
    return {};
}

}  // namespace mv::clipboard
