#include "desktop_files/directory_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "desktop_files/input_paths.hpp"
#include "desktop_files/path_text.hpp"
#include "platform/file_io.hpp"
#include "platform/system_error.hpp"
#include "support/unicode.hpp"

namespace mv::desktop_files {
namespace {

namespace fs = std::filesystem;
using platform::DirectoryItem;
using platform::FileKind;

bool skipped_name(const std::string& name) {
    return name.empty() || name.front() == '.' || !unicode::is_valid_utf8(name);
}

bool is_folder(const fs::path& path) {
    auto facts = platform::file_facts(path, /*follow_links=*/true);
    return facts && facts->kind == FileKind::Directory;
}

// The entry's last write as file_modified_secs tells it, from the listing's
// own query where that is the same answer: only a link is queried again,
// for its target's time.
std::uint64_t modified_secs_of(const DirectoryItem& item, const fs::path& entry_path) {
    if (item.kind == FileKind::Symlink || !item.modified_secs) return file_modified_secs(entry_path);
    return *item.modified_secs < 0 ? 0 : static_cast<std::uint64_t>(*item.modified_secs);
}

struct ListedEntry {
    DirectoryEntry entry;
    std::string sort_key;
};

// One folder of a walk whose entries are still being visited.
struct PendingFolder {
    fs::path folder;
    std::string relative_path;
    std::vector<DirectoryItem> items;
    std::size_t next = 0;
};

Result<std::vector<DirectoryItem>> items_by_name(const fs::path& folder) {
    auto items = platform::read_directory(folder);
    if (!items) return items;
    std::sort(items->begin(), items->end(),
              [](const DirectoryItem& a, const DirectoryItem& b) { return a.name < b.name; });
    return items;
}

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
        row.entry.modified_time = modified_secs_of(item, entry_path);
        row.sort_key = unicode::to_lower(item.name);
        row.entry.name = std::move(item.name);
        listed.push_back(std::move(row));
    }
    std::stable_sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) {
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.sort_key < b.sort_key;
    });
    std::vector<DirectoryEntry> entries;
    entries.reserve(listed.size());
    for (auto& row : listed) entries.push_back(std::move(row.entry));
    return entries;
}

Result<std::vector<WalkEntry>> walk_paths(std::string_view path) {
    auto root = resolve_input_path(path);
    if (!root) return fail(std::move(root.error()));
    auto facts = platform::file_facts(*root, /*follow_links=*/true);
    if (!facts) return fail("Not a file or directory");

    std::vector<WalkEntry> entries;
    WalkEntry top;
    top.path = path_text(*root);
    top.name = strict_name(*root);
    top.modified_time = facts->modified_secs < 0 ? 0 : static_cast<std::uint64_t>(facts->modified_secs);
    if (facts->kind != FileKind::Directory) {
        top.relative_path = top.name;
        top.size = facts->size;
        entries.push_back(std::move(top));
        return entries;
    }
    top.is_dir = true;
    entries.push_back(std::move(top));

    auto root_items = items_by_name(*root);
    if (!root_items) return fail(std::move(root_items.error()));
    std::vector<PendingFolder> pending;
    pending.push_back(PendingFolder{*root, "", std::move(*root_items), 0});
    while (!pending.empty()) {
        PendingFolder& current = pending.back();
        if (current.next == current.items.size()) {
            pending.pop_back();
            continue;
        }
        const DirectoryItem& item = current.items[current.next++];
        if (skipped_name(item.name)) continue;
        WalkEntry entry;
        const fs::path entry_path = current.folder / item.name;
        entry.path = path_text(entry_path);
        entry.relative_path =
            current.relative_path.empty() ? item.name : current.relative_path + "/" + item.name;
        entry.name = item.name;
        entry.is_dir = item.kind == FileKind::Directory;
        entry.size = item.size;
        entry.modified_time = modified_secs_of(item, entry_path);
        const bool enter = entry.is_dir;
        std::string relative = entry.relative_path;
        entries.push_back(std::move(entry));
        if (enter) {
            // `current` is not used past this point: the push may move it.
            auto items = items_by_name(entry_path);
            if (!items) return fail(std::move(items.error()));
            pending.push_back(PendingFolder{entry_path, std::move(relative), std::move(*items), 0});
        }
    }
    return entries;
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
        if (!error) break;
        if (error != std::errc::no_such_file_or_directory) return fail(platform::system_error_text(error));
        missing.push_back(current);
        current = current.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code error;
        fs::create_directory(*it, error);
        if (error) return fail(platform::system_error_text(error));
    }
    return {};
}

}  // namespace mv::desktop_files
