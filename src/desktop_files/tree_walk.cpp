#include "desktop_files/tree_walk.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "desktop_files/entry_rules.hpp"
#include "desktop_files/path_text.hpp"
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
        std::unique_ptr<Folder> folder;
    };
    std::vector<Child> children;  // in walk order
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
void read_folder(Folder& folder, const FolderReader& read, std::vector<Folder*>& found) {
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
        found.push_back(child.get());
        folder.children.push_back(Folder::Child{folder.text.size(), std::move(child)});
    }
}

// Reads every folder of the tree below root.
void read_tree(Folder& root, const FolderReader& read) {
    std::vector<Folder*> pending{&root};
    std::vector<Folder*> found;
    while (!pending.empty()) {
        Folder* folder = pending.back();
        pending.pop_back();
        found.clear();
        read_folder(*folder, read, found);
        pending.insert(pending.end(), found.rbegin(), found.rend());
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
        frames.push_back(Frame{child.folder.get()});  // `top` is not used past this point
    }
    return {};
}

}  // namespace

Status append_walked_entries(std::string& out, const fs::path& folder, const FolderReader& read) {
    Folder root;
    root.path = folder;
    append_json_string_content(root.path_prefix, path_text(folder));
    if (!root.path_prefix.ends_with('/')) root.path_prefix += '/';
    read_tree(root, read);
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
