#include "desktop_files/tree_walk.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop_files/entry_rules.hpp"
#include "desktop_files/path_text.hpp"
#include "platform/runtime.hpp"
#include "support/json_text.hpp"

namespace mv::desktop_files {
namespace {

namespace fs = std::filesystem;
using platform::DirectoryItem;
using platform::FileKind;

// One folder of the walk: what it gives to the answer is its entries'
// objects, each followed at once by the whole text of the subfolder it
// names. A path or relative path inside the folder is the folder's escaped
// prefix followed by the entry's escaped name: the names are valid UTF-8, so
// escaping the pieces apart gives the escape of the whole.
struct Folder {
    fs::path path;
    std::string path_prefix;      // the folder's path text, escaped, ending in "/"
    std::string relative_prefix;  // its path from the walked folder, escaped, "/"-ended; "" for that folder
    std::optional<std::string> error;
    std::string text;  // "," and an object per entry
    struct Child {
        std::size_t cut;  // where the subfolder's text goes: after its own entry's object
        const Folder* folder;
    };
    std::vector<Child> children;  // in walk order; owned by the walk (a flat list, however deep the tree)
};

void append_entry_object(std::string& out, const Folder& folder, std::string_view escaped_name, bool is_dir,
                         std::uint64_t size, std::uint64_t modified_time) {
    out += ",{\"path\":\"";
    out += folder.path_prefix;
    out += escaped_name;
    out += "\",\"relativePath\":\"";
    out += folder.relative_prefix;
    out += escaped_name;
    out += "\",\"name\":\"";
    out += escaped_name;
    out += is_dir ? "\",\"isDir\":true,\"size\":" : "\",\"isDir\":false,\"size\":";
    append_json_number(out, size);
    out += ",\"modifiedTime\":";
    append_json_number(out, modified_time);
    out += '}';
}

// Reads one folder and writes its entries' objects; the subfolders to read
// next are added to found, in walk order.
void read_folder(Folder& folder, const FolderReader& read, std::vector<std::unique_ptr<Folder>>& found) {
    auto items = read(folder.path);
    if (!items) {
        folder.error = std::move(items.error());
        return;
    }
    std::sort(items->begin(), items->end(),
              [](const DirectoryItem& a, const DirectoryItem& b) { return a.name < b.name; });
    std::string escaped_name;
    for (const DirectoryItem& item : *items) {
        if (skipped_name(item.name)) continue;
        escaped_name.clear();
        append_json_string_content(escaped_name, item.name);
        const bool is_dir = item.kind == FileKind::Directory;
        append_entry_object(folder.text, folder, escaped_name, is_dir, item.size, modified_secs_of(item, folder.path));
        if (!is_dir) continue;
        auto child = std::make_unique<Folder>();
        child->path = folder.path / item.name;
        child->path_prefix = folder.path_prefix + escaped_name + "/";
        child->relative_prefix = folder.relative_prefix + escaped_name + "/";
        folder.children.push_back(Folder::Child{folder.text.size(), child.get()});
        found.push_back(std::move(child));
    }
}

// Folders read at once: the calling thread and helpers from the runtime's
// blocking pool (the reads block on the file system). Each lane holds at
// most one open enumeration.
constexpr unsigned kLanes = 4;

// The folders still to read, shared by the lanes. A lane takes the folder
// last added, so the reads go depth first and the list stays short.
struct SharedWalk {
    explicit SharedWalk(FolderReader reader) : read(std::move(reader)) {}
    const FolderReader read;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Folder*> pending;
    std::size_t unfinished = 0;  // pending or being read
    unsigned helpers = 0;
    std::vector<std::unique_ptr<Folder>> folders;  // every folder below the root
};

void work(const std::shared_ptr<SharedWalk>& walk);

void add_helper(const std::shared_ptr<SharedWalk>& walk) {
    runtime::spawn_blocking_job([walk] { work(walk); });
}

// Reads folders until every folder of the tree is read. A helper that starts
// late finds nothing to do and returns: it never touches a folder then.
void work(const std::shared_ptr<SharedWalk>& walk) {
    std::vector<std::unique_ptr<Folder>> found;
    std::unique_lock lock(walk->mutex);
    for (;;) {
        walk->changed.wait(lock, [&] { return !walk->pending.empty() || walk->unfinished == 0; });
        if (walk->pending.empty()) return;
        Folder* folder = walk->pending.back();
        walk->pending.pop_back();
        const bool helper_wanted = !walk->pending.empty() && walk->helpers + 1 < kLanes;
        if (helper_wanted) ++walk->helpers;
        lock.unlock();
        if (helper_wanted) add_helper(walk);
        found.clear();
        read_folder(*folder, walk->read, found);
        lock.lock();
        for (auto it = found.rbegin(); it != found.rend(); ++it) walk->pending.push_back(it->get());
        for (auto& child : found) walk->folders.push_back(std::move(child));
        walk->unfinished += found.size();
        --walk->unfinished;
        if (walk->unfinished == 0 || found.size() > 1) walk->changed.notify_all();
    }
}

// Joins the folders' texts in pre-order. The first folder met in that order
// that could not be read is the walk's failure.
Status join_tree(std::string& out, const Folder& root) {
    if (root.error) return fail(*root.error);
    struct Frame {
        const Folder* folder;
        std::size_t next_child = 0;
        std::size_t written = 0;  // of the folder's text
    };
    std::vector<Frame> frames{Frame{&root}};
    while (!frames.empty()) {
        Frame& top = frames.back();
        const Folder& folder = *top.folder;
        if (top.next_child == folder.children.size()) {
            out.append(folder.text, top.written);
            frames.pop_back();
            continue;
        }
        const Folder::Child& child = folder.children[top.next_child++];
        out.append(folder.text, top.written, child.cut - top.written);
        top.written = child.cut;
        if (child.folder->error) return fail(*child.folder->error);
        frames.push_back(Frame{child.folder});  // `top` is not used past this point
    }
    return {};
}

}  // namespace

Status append_walked_entries(std::string& out, const fs::path& folder, const FolderReader& read) {
    Folder root;
    root.path = folder;
    append_json_string_content(root.path_prefix, path_text(folder));
    if (!root.path_prefix.ends_with('/')) root.path_prefix += '/';
    // Every folder is read when work() returns on this thread; the walk
    // (with the folders it owns) lives on while a late helper holds it.
    auto walk = std::make_shared<SharedWalk>(read);
    walk->pending.push_back(&root);
    walk->unfinished = 1;
    work(walk);
    std::size_t size = root.text.size() + 1;  // one more for a closing bracket
    for (const auto& below : walk->folders) size += below->text.size();
    out.reserve(out.size() + size);
    return join_tree(out, root);
}

void append_walk_entry(std::string& out, std::string_view path, std::string_view relative_path, std::string_view name,
                       bool is_dir, std::uint64_t size, std::uint64_t modified_time) {
    out += "{\"path\":";
    append_json_string(out, path);
    out += ",\"relativePath\":";
    append_json_string(out, relative_path);
    out += ",\"name\":";
    append_json_string(out, name);
    out += is_dir ? ",\"isDir\":true,\"size\":" : ",\"isDir\":false,\"size\":";
    append_json_number(out, size);
    out += ",\"modifiedTime\":";
    append_json_number(out, modified_time);
    out += '}';
}

}  // namespace mv::desktop_files
