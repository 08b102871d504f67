/*
 * Answers the folder commands from resolved input paths. list_directory reads one folder, filters
 * its entries and sorts them. walk_paths builds JSON text for a file or a whole tree through the
 * tree-walk appenders. make_directories validates a target and hands it to create_folder_tree,
 * which download targets also use for their parent folders. Folder checks follow links, so a link
 * to a folder counts as a folder.
 */
#include "desktop_files/directory_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "desktop_files/entry_rules.hpp"
#include "desktop_files/input_paths.hpp"
#include "desktop_files/path_text.hpp"
#include "desktop_files/tree_walk.hpp"
#include "platform/file_io.hpp"
#include "platform/system_error.hpp"
#include "support/unicode.hpp"

namespace mv::desktop_files {
namespace {

namespace fs = std::filesystem;
using platform::FileKind;

// A failed query counts as "not a folder", so such a path fails as "Not a directory".
bool is_folder(const fs::path& path) {
    auto facts = platform::file_facts(path, /*follow_links=*/true);
    return facts && facts->kind == FileKind::Directory;
}

// Pairs an entry with its lower-case name, so each comparison in the sort reads a key that was
// computed once instead of lowering both names again.
struct ListedEntry {
    DirectoryEntry entry;
    std::string sort_key;
};

// True for an empty path or a root such as "/". A root's parent_path is the root itself, so the
// climb must stop there or it would never end.
bool no_parent(const fs::path& path) { return path.empty() || path == path.root_path(); }

}  // namespace

Result<std::vector<DirectoryEntry>> list_directory(std::string_view path) {
    auto folder = resolve_input_path(path);
    if (!folder) return fail(std::move(folder.error()));
    if (!is_folder(*folder)) return fail("Not a directory");
    auto items = platform::read_directory(*folder);
    if (!items) return fail(std::move(items.error()));

    std::vector<ListedEntry> listed;
    for (auto& item : *items) {
        if (skipped_name(item.name)) continue;
        const fs::path entry_path = *folder / item.name;
        ListedEntry row;
        row.entry.path = path_text(entry_path);
        row.entry.is_dir = item.kind == FileKind::Directory;
        row.entry.size = item.size;
        row.entry.modified_time = modified_secs_of(item, *folder);
        // The key is taken before item.name is moved into the entry below.
        row.sort_key = unicode::to_lower(item.name);
        row.entry.name = std::move(item.name);
        listed.push_back(std::move(row));
    }
    // Folders come before files. Within each group the lower-case key decides, and stable_sort
    // keeps read order for names that differ only in case, e.g. "Read.md" and "read.md".
    std::stable_sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) {
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.sort_key < b.sort_key;
    });
    std::vector<DirectoryEntry> entries;
    entries.reserve(listed.size());
    for (auto& row : listed) entries.push_back(std::move(row.entry));
    return entries;
}

Result<std::string> walk_paths(std::string_view path) {
    auto root = resolve_input_path(path);
    if (!root) return fail(std::move(root.error()));
    auto facts = platform::file_facts(*root, /*follow_links=*/true);
    if (!facts) return fail("Not a file or directory");

    const std::string text = path_text(*root);
    const std::string name = strict_name(*root);
    // A modification time before the epoch is reported as 0.
    const std::uint64_t modified = facts->modified_secs < 0 ? 0 : static_cast<std::uint64_t>(facts->modified_secs);
    std::string out = "[";
    if (facts->kind != FileKind::Directory) {
        // A file root is the walk's only entry, with its name given in both name arguments and its
        // real size.
        append_walk_entry(out, text, name, name, false, facts->size, modified);
    } else {
        append_walk_entry(out, text, "", name, true, 0, modified);
        // A failure anywhere below the root fails the whole call and discards the partial JSON.
        if (auto walked = append_walked_entries(out, *root); !walked) return fail(std::move(walked.error()));
    }
    out += ']';
    return out;
}

Status make_directories(std::string_view path) {
    auto target = validate_target_path(path);
    if (!target) return fail(std::move(target.error()));
    return create_folder_tree(*target);
}

Status create_folder_tree(const fs::path& folder) {
    // Climb until a folder is created or found; remember the missing ones.
    std::vector<fs::path> missing;
    fs::path current = folder;
    while (!no_parent(current)) {
        std::error_code error;
        fs::create_directory(current, error);
        // No error means this folder now exists as a folder (created, or already there), so
        // nothing further up is tried.
        if (!error) break;
        // Only a missing parent lets the climb continue. A file in the way or a denied permission
        // stops at once with the system text.
        if (error != std::errc::no_such_file_or_directory) return fail(platform::system_error_text(error));
        missing.push_back(current);
        current = current.parent_path();
    }
    // Creates the remembered folders from the topmost down. For /a/b/c with only /a present, the
    // climb records c then b, and this loop creates b then c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code error;
        fs::create_directory(*it, error);
        if (error) return fail(platform::system_error_text(error));
    }
    return {};
}

}  // namespace mv::desktop_files
