#include "desktop_files/tree_walk.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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
// names. An object's path and relativePath are written without the
// folder's own path: the join puts that in at the holes, from one prefix it
// grows and cuts as it goes down and up the tree, so no folder copies the
// path of the folders above it. The names are valid UTF-8, so escaping the
// pieces apart gives the escape of the whole.
struct Folder {
    const Folder* parent = nullptr;  // null for the walked folder
    std::string name;                // raw, to open it inside its parent
    std::string escaped_name;
    std::size_t depth_bytes = 0;     // of its escaped relative path with the closing "/", for sizing the answer
    // Where it is opened from: an open folder above it (its parent unless
    // too many are held open) and the folder that is. Dropped once read.
    std::shared_ptr<const OpenFolder> base;
    const Folder* base_folder = nullptr;
    std::optional<std::string> error;
    std::string text;                // "," and an object per entry, without the folder's path
    std::vector<std::size_t> holes;  // per object: where the path prefix goes, then the relative one
    struct Child {
        std::size_t cut;  // where the subfolder's text goes: after its own entry's object
        const Folder* folder;
    };
    std::vector<Child> children;  // in walk order; owned by the walk (a flat list, however deep the tree)
};

// Open folders held for the subfolders still to be opened inside them. A
// folder past this many opens its subfolders' from the nearest folder above
// it that is held, name by name, so the walk never runs out of descriptors.
constexpr int kHeldFolders = 128;

void append_entry_object(Folder& folder, std::string_view escaped_name, bool is_dir, std::uint64_t size,
                         std::uint64_t modified_time) {
    std::string& out = folder.text;
    out += ",{\"path\":\"";
    folder.holes.push_back(out.size());
    out += escaped_name;
    out += "\",\"relativePath\":\"";
    folder.holes.push_back(out.size());
    out += escaped_name;
    out += "\",\"name\":\"";
    out += escaped_name;
    out += is_dir ? "\",\"isDir\":true,\"size\":" : "\",\"isDir\":false,\"size\":";
    append_json_number(out, size);
    out += ",\"modifiedTime\":";
    append_json_number(out, modified_time);
    out += '}';
}

// Opens the folder from its base, name by name down to it (one name when
// the base is its parent).
Result<std::shared_ptr<const OpenFolder>> open_folder(const Folder& folder, const FolderReader& reader,
                                                      const fs::path& root_path) {
    if (folder.parent == nullptr) {
        auto opened = reader.open(root_path);
        if (!opened) return fail(std::move(opened.error()));
        return std::shared_ptr<const OpenFolder>(std::move(*opened));
    }
    if (folder.base_folder == folder.parent) {
        auto opened = reader.open_in(*folder.base, folder.name);
        if (!opened) return fail(std::move(opened.error()));
        return std::shared_ptr<const OpenFolder>(std::move(*opened));
    }
    std::vector<const Folder*> steps;
    for (const Folder* step = &folder; step != folder.base_folder; step = step->parent) steps.push_back(step);
    std::shared_ptr<const OpenFolder> current = folder.base;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        auto opened = reader.open_in(*current, (*step)->name);
        if (!opened) return fail(std::move(opened.error()));
        current = std::move(*opened);
    }
    return current;
}

// Folders read at once: the calling thread and helpers from the runtime's
// blocking pool (the reads block on the file system). Each lane holds at
// most one open enumeration.
constexpr unsigned kLanes = 4;

// The folders still to read, shared by the lanes. A lane takes the folder
// last added, so the reads go depth first and the list stays short.
struct SharedWalk {
    SharedWalk(const FolderReader& folder_reader, fs::path root) : reader(folder_reader), root_path(std::move(root)) {}
    const FolderReader& reader;
    const fs::path root_path;
    std::atomic<int> held{0};  // open folders kept for their subfolders
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Folder*> pending;
    std::size_t unfinished = 0;  // pending or being read
    unsigned helpers = 0;
    std::vector<std::unique_ptr<Folder>> folders;  // every folder below the root
};

// The open folder the subfolders of folder are opened from: folder itself
// while few are held (the walked folder always), else the folder it was
// opened from.
std::pair<std::shared_ptr<const OpenFolder>, const Folder*> base_for_subfolders(
    const Folder& folder, const std::shared_ptr<const OpenFolder>& open, SharedWalk& walk) {
    if (walk.held.fetch_add(1) < kHeldFolders || folder.base_folder == nullptr) {
        // Held until the last of its subfolders is opened.
        std::atomic<int>* held = &walk.held;
        std::shared_ptr<const OpenFolder> base(open.get(), [keep = open, held](const OpenFolder*) mutable {
            keep.reset();
            held->fetch_sub(1);
        });
        return {std::move(base), &folder};
    }
    walk.held.fetch_sub(1);
    return {folder.base, folder.base_folder};
}

// Opens and reads one folder and writes its entries' objects; the
// subfolders to read next are added to found, in walk order.
void read_folder(Folder& folder, SharedWalk& walk, std::vector<std::unique_ptr<Folder>>& found) {
    const FolderReader& reader = walk.reader;
    auto opened = open_folder(folder, reader, walk.root_path);
    if (!opened) {
        folder.error = std::move(opened.error());
        folder.base.reset();
        return;
    }
    const std::shared_ptr<const OpenFolder>& open = *opened;
    auto items = reader.read(*open);
    if (!items) {
        folder.error = std::move(items.error());
        folder.base.reset();
        return;
    }
    std::sort(items->begin(), items->end(),
              [](const DirectoryItem& a, const DirectoryItem& b) { return a.name < b.name; });
    std::pair<std::shared_ptr<const OpenFolder>, const Folder*> base;  // chosen at the first subfolder
    std::string escaped_name;
    for (const DirectoryItem& item : *items) {
        if (skipped_name(item.name)) continue;
        escaped_name.clear();
        append_json_string_content(escaped_name, item.name);
        const bool is_dir = item.kind == FileKind::Directory;
        append_entry_object(folder, escaped_name, is_dir, item.size, reader.modified_secs(*open, item));
        if (!is_dir) continue;
        if (base.second == nullptr) base = base_for_subfolders(folder, open, walk);
        auto child = std::make_unique<Folder>();
        child->parent = &folder;
        child->name = item.name;
        child->escaped_name = escaped_name;
        child->depth_bytes = folder.depth_bytes + escaped_name.size() + 1;
        child->base = base.first;
        child->base_folder = base.second;
        folder.children.push_back(Folder::Child{folder.text.size(), child.get()});
        found.push_back(std::move(child));
    }
    folder.base.reset();
}

void work(const std::shared_ptr<SharedWalk>& walk);

void add_helper(const std::shared_ptr<SharedWalk>& walk) {
    runtime::spawn_file_job([walk] { work(walk); });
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
        read_folder(*folder, *walk, found);
        lock.lock();
        for (auto it = found.rbegin(); it != found.rend(); ++it) walk->pending.push_back(it->get());
        for (auto& child : found) walk->folders.push_back(std::move(child));
        walk->unfinished += found.size();
        --walk->unfinished;
        if (walk->unfinished == 0 || found.size() > 1) walk->changed.notify_all();
    }
}

// Joins the folders' texts in pre-order, putting in the path prefixes at
// the holes. The first folder met in that order that could not be read is
// the walk's failure.
class Join {
public:
    Join(std::string& out, std::string root_prefix) : out_(out), prefix_(std::move(root_prefix)), root_size_(prefix_.size()) {}

    Status run(const Folder& root) {
        if (root.error) return fail(*root.error);
        std::vector<Frame> frames{Frame{&root, prefix_.size()}};
        while (!frames.empty()) {
            Frame& top = frames.back();
            const Folder& folder = *top.folder;
            if (top.next_child == folder.children.size()) {
                write(top, folder.text.size());
                prefix_.resize(top.prefix_size);
                frames.pop_back();
                continue;
            }
            const Folder::Child& child = folder.children[top.next_child++];
            write(top, child.cut);
            if (child.folder->error) return fail(*child.folder->error);
            const std::size_t prefix_size = prefix_.size();
            prefix_ += child.folder->escaped_name;
            prefix_ += '/';
            frames.push_back(Frame{child.folder, prefix_size});  // `top` is not used past this point
        }
        return {};
    }

private:
    struct Frame {
        const Folder* folder;
        std::size_t prefix_size;  // of the prefix before this folder's name was added
        std::size_t next_child = 0;
        std::size_t written = 0;  // of the folder's text
        std::size_t next_hole = 0;
    };

    // Writes the folder's text up to end; a hole takes the path prefix, the
    // next the relative one.
    void write(Frame& frame, std::size_t end) {
        const Folder& folder = *frame.folder;
        while (frame.next_hole < folder.holes.size() && folder.holes[frame.next_hole] < end) {
            const std::size_t hole = folder.holes[frame.next_hole];
            out_.append(folder.text, frame.written, hole - frame.written);
            if (frame.next_hole % 2 == 0) {
                out_ += prefix_;
            } else {
                out_.append(prefix_, root_size_);
            }
            frame.written = hole;
            ++frame.next_hole;
        }
        out_.append(folder.text, frame.written, end - frame.written);
        frame.written = end;
    }

    std::string& out_;
    std::string prefix_;  // the current folder's path, escaped, ending in "/"
    const std::size_t root_size_;  // of the walked folder's part of it
};

}  // namespace

Status append_walked_entries(std::string& out, const fs::path& folder, const FolderReader& reader) {
    std::string root_prefix;
    append_json_string_content(root_prefix, path_text(folder));
    if (!root_prefix.ends_with('/')) root_prefix += '/';
    // Every folder is read when work() returns on this thread; the walk
    // (with the folders it owns) lives on while a late helper holds it.
    auto walk = std::make_shared<SharedWalk>(reader, folder);
    Folder root;
    walk->pending.push_back(&root);
    walk->unfinished = 1;
    work(walk);
    const auto prefixed_size = [&](const Folder& of) {
        const std::size_t objects = of.holes.size() / 2;
        return of.text.size() + objects * (root_prefix.size() + 2 * of.depth_bytes);
    };
    std::size_t size = prefixed_size(root) + 1;  // one more for a closing bracket
    for (const auto& below : walk->folders) size += prefixed_size(*below);
    out.reserve(out.size() + size);
    return Join(out, std::move(root_prefix)).run(root);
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
