// The walk's answer is written straight to JSON text; these tests hold it to
// the answer the record-by-record form gives (the walk's entries as records,
// each turned into a JSON value by the library and the list written
// compact), over trees made to trip a writer up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <map>

#include "desktop_files/directory_commands.hpp"
#include "desktop_files/input_paths.hpp"
#include "desktop_files/path_text.hpp"
#include "desktop_files/tree_walk.hpp"
#include "support/json_text.hpp"
#include "test_support.hpp"

namespace mv::testing {
namespace {

using desktop_files::FolderReader;
using desktop_files::OpenFolder;
using platform::DirectoryItem;
using platform::FileKind;

// A stand-in's open folder: its path.
struct PathFolder final : OpenFolder {
    explicit PathFolder(std::string at) : path(std::move(at)) {}
    std::string path;
};

const std::string& path_of(const OpenFolder& folder) { return static_cast<const PathFolder&>(folder).path; }

// A stand-in reader of folders by their paths: read answers what list gives.
class ListingReader final : public FolderReader {
public:
    using Lister = std::function<Result<std::vector<DirectoryItem>>(const std::string& folder)>;
    explicit ListingReader(Lister list) : list_(std::move(list)) {}
    Result<std::unique_ptr<OpenFolder>> open(const fs::path& folder) const override {
        return std::make_unique<PathFolder>(folder.string());
    }
    Result<std::unique_ptr<OpenFolder>> open_in(const OpenFolder& parent, const std::string& name) const override {
        return std::make_unique<PathFolder>(path_of(parent) + "/" + name);
    }
    Result<std::vector<DirectoryItem>> read(const OpenFolder& folder) const override { return list_(path_of(folder)); }
    std::uint64_t modified_secs(const OpenFolder&, const DirectoryItem& item) const override {
        return static_cast<std::uint64_t>(item.modified_secs.value_or(0));
    }

private:
    Lister list_;
};
std::string shown(const Result<std::string>& text) {
    return text ? "ok:" + *text : "error:" + text.error();
}

// Runs use(p) with a path p that names what path names, short enough for
// the system's path limit: the working folder is first moved down path.
template <class Use>
auto within_path_limit(const fs::path& path, Use use) {
    if (path.native().size() < 2048) return use(path);
    const fs::path before = fs::current_path();
    fs::path chunk;
    const fs::path last = path.filename();
    for (const fs::path& part : path.parent_path()) {
        chunk /= part;
        if (chunk.native().size() > 1024) {
            fs::current_path(chunk);
            chunk.clear();
        }
    }
    auto result = use(chunk / last);
    fs::current_path(before);
    return result;
}

// The record-by-record answer: the walk as it is specified, one step at a
// time, each entry a JSON value of the library, the list written compact.
std::string record_answer(const fs::path& walked) {
    using desktop_files::path_text;
    using desktop_files::strict_name;
    auto root = desktop_files::resolve_input_path(walked.string());
    if (!root) return "error:" + root.error();
    auto facts = platform::file_facts(*root, true);
    if (!facts) return "error:Not a file or directory";
    const auto record = [](std::string path, std::string relative, std::string name, bool is_dir, std::uint64_t size,
                           std::uint64_t modified) {
        OrderedJson json = OrderedJson::object();
        json["path"] = path;
        json["relativePath"] = relative;
        json["name"] = name;
        json["isDir"] = is_dir;
        json["size"] = size;
        json["modifiedTime"] = modified;
        return json;
    };
    const std::uint64_t modified = facts->modified_secs < 0 ? 0 : static_cast<std::uint64_t>(facts->modified_secs);
    OrderedJson list = OrderedJson::array();
    if (facts->kind != FileKind::Directory) {
        list.push_back(record(path_text(*root), strict_name(*root), strict_name(*root), false, facts->size, modified));
        return "ok:" + dump_compact(list);
    }
    list.push_back(record(path_text(*root), "", strict_name(*root), true, 0, modified));
    struct Pending {
        fs::path folder;
        std::string relative;
        std::vector<DirectoryItem> items;
        std::size_t next = 0;
    };
    const auto read_sorted = [](const fs::path& folder) {
        auto items = within_path_limit(folder, [](const fs::path& p) { return platform::read_directory(p); });
        if (items) std::sort(items->begin(), items->end(), [](auto& a, auto& b) { return a.name < b.name; });
        return items;
    };
    auto first = read_sorted(*root);
    if (!first) return "error:" + first.error();
    std::vector<Pending> pending{Pending{*root, "", std::move(*first)}};
    while (!pending.empty()) {
        if (pending.back().next == pending.back().items.size()) {
            pending.pop_back();
            continue;
        }
        const Pending& current = pending.back();
        const DirectoryItem item = current.items[pending.back().next++];
        const std::string& name = item.name;
        if (name.empty() || name[0] == '.' || strict_name(fs::path("/") / name).empty()) continue;
        const fs::path path = current.folder / name;
        const std::string relative = current.relative.empty() ? name : current.relative + "/" + name;
        const bool is_dir = item.kind == FileKind::Directory;
        std::uint64_t time =
            within_path_limit(path, [](const fs::path& p) { return desktop_files::file_modified_secs(p); });
        if (item.kind != FileKind::Symlink && item.modified_secs) time = std::max<std::int64_t>(*item.modified_secs, 0);
        list.push_back(record(path_text(path), relative, name, is_dir, item.size, time));
        if (!is_dir) continue;
        auto items = read_sorted(path);
        if (!items) return "error:" + items.error();
        pending.push_back(Pending{path, relative, std::move(*items)});
    }
    return "ok:" + dump_compact(list);
}

void set_time(const fs::path& path, long seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

struct TreeCase {
    std::string name;
    std::function<fs::path(const fs::path& base)> make;  // builds the tree, gives the path to walk
    std::string answer_kind = "ok:";                     // "error:", or "" for either
};

class WalkAnswer : public DesktopFilesTest {};

TEST_F(WalkAnswer, DirectTextIsTheRecordAnswer) {
    const std::vector<TreeCase> cases = {
        {"empty folder", [](const fs::path& base) { return base; }},
        {"folders, files and skipped dot names",
         [](const fs::path& base) {
             fs::create_directories(base / "beta/inner");
             fs::create_directories(base / "Alpha");
             fs::create_directory(base / ".git");
             write_file(base / "Alpha/a.txt", "a");
             write_file(base / "beta/inner/deep.txt", "deep");
             write_file(base / "zeta.txt", "zz");
             write_file(base / "Beta.txt", "bbb");
             write_file(base / ".env", "secret");
             write_file(base / ".git/config", "x");
             return base;
         }},
        {"names that need escapes",
         [](const fs::path& base) {
             for (const char* name : {"q\"uote", "back\\slash", "tab\there", "new\nline", "ctl\x01\x1f", "del\x7f",
                                      "cr\rff\fbs\b", "slash-less \\\\ double"})
                 write_file(base / name, name);
             fs::create_directory(base / "dir \"x\"\\");
             write_file(base / "dir \"x\"\\" / "in\\side\t", "1");
             return base;
         }},
        {"names beyond ASCII",
         [](const fs::path& base) {
             fs::create_directory(base / "中文");
             write_file(base / "中文/ΟΣ", "s");
             write_file(base / "caf\xC3\xA9", "");
             write_file(base / "\xF0\x9F\x98\x80", "");
             write_file(base / "line\xE2\x80\xA8sep", "");
             write_file(base / "\xEF\xBF\xBD", "");
             return base;
         }},
        {"names that are not UTF-8 are skipped and not entered",
         [](const fs::path& base) {
             write_file(base / "bad\xff", "x");
             write_file(base / "overlong\xC0\xAF", "x");
             write_file(base / "surrogate\xED\xA0\x80", "x");
             fs::create_directory(base / "folder\xfe");
             write_file(base / "folder\xfe" / "hidden.txt", "x");
             write_file(base / "ok", "x");
             return base;
         }},
        {"walked folder whose name is not UTF-8",
         [](const fs::path& base) {
             const fs::path root = base / "root\xff\"";
             fs::create_directories(root / "sub");
             write_file(root / "sub/b", "bb");
             write_file(root / "a.txt", "a");
             return root;
         }},
        {"walked file",
         [](const fs::path& base) {
             write_file(base / "one \"file\".txt", "12");
             return base / "one \"file\".txt";
         }},
        {"walked file whose name is not UTF-8",
         [](const fs::path& base) {
             write_file(base / "x\xff", "123");
             return base / "x\xff";
         }},
        {"empty folders at every depth",
         [](const fs::path& base) {
             fs::create_directories(base / "a/b/c");
             fs::create_directory(base / "d");
             write_file(base / "a/b/file", "");
             return base;
         }},
        {"links are recorded, never entered",
         [](const fs::path& base) {
             fs::create_directories(base / "root/sub");
             fs::create_directory(base / "target");
             write_file(base / "target/file", "12345");
             write_file(base / "root/sub/file.txt", "f");
             fs::create_directory_symlink(base / "target", base / "root/to_folder");
             fs::create_symlink(base / "target/file", base / "root/to_file");
             fs::create_symlink(base / "nowhere", base / "root/dangling");
             fs::create_directory_symlink(base / "root", base / "root/sub/loop");
             set_time(base / "target", 1500000000);
             return base / "root";
         }},
        {"walked link to a folder",
         [](const fs::path& base) {
             fs::create_directories(base / "real/inside");
             fs::create_directory_symlink(base / "real", base / "link");
             return base / "link";
         }},
        {"times and sizes",
         [](const fs::path& base) {
             write_file(base / "recent", "hello");
             write_file(base / "early", std::string(70000, 'x'));
             write_file(base / "before 1970", "");
             fs::create_directory(base / "old folder");
             set_time(base / "recent", 1600000000);
             set_time(base / "early", 86400);
             set_time(base / "before 1970", -100);
             set_time(base / "old folder", 1000000000);
             set_time(base, 1234567890);
             return base;
         }},
        {"order by raw bytes",
         [](const fs::path& base) {
             for (const char* name : {"a", "A", "a.b", "ab", "a b", "\xC3\xA9", "z", "_", "~", "B", "a-", "aa"})
                 write_file(base / name, name);
             fs::create_directory(base / "a0");
             write_file(base / "a0/x", "");
             return base;
         }},
        {"a wide tree, read on several lanes",
         [](const fs::path& base) {
             for (int f = 0; f < 24; ++f) {
                 const fs::path folder = base / ("folder-" + std::to_string(f));
                 fs::create_directories(folder / "inner");
                 for (int n = 0; n < 20; ++n) write_file(folder / ("file \"" + std::to_string(n) + "\""), "x");
                 write_file(folder / "inner/last", std::string(static_cast<std::size_t>(f), 'y'));
             }
             return base;
         }},
        {"a tree deeper than the path limit",
         [](const fs::path& base) {
             fs::create_directories(base / "a");
             write_file(base / "a/first", "");
             write_file(base / "z", "");
             // Beyond the system's path length: opened by path, it would fail.
             const std::string name(200, 'd');
             const fs::path before = fs::current_path();
             fs::create_directory(base / "a/long");
             fs::current_path(base / "a/long");
             for (int level = 0; level < 24; ++level) {
                 fs::create_directory(name);
                 fs::create_directory("sibling");
                 write_file("file", std::to_string(level));
                 fs::create_symlink("file", "link");
                 fs::current_path(name);
             }
             write_file("deepest", "bottom");
             fs::current_path(before);
             return base;
         }},
        {"a comb deeper than the folders held open",
         [](const fs::path& base) {
             // Each level's second folder waits while the first goes down.
             fs::path level = base;
             for (int depth = 0; depth < 300; ++depth) {
                 fs::create_directories(level / "a");
                 fs::create_directories(level / "b");
                 write_file(level / "b/leaf", std::to_string(depth));
                 level /= "a";
             }
             return base;
         }},
        {"an unreadable subfolder",
         [](const fs::path& base) {
             fs::create_directories(base / "w/a/locked");
             write_file(base / "w/a/locked/x", "x");
             write_file(base / "w/b", "x");
             fs::permissions(base / "w/a/locked", fs::perms::none);
             return base / "w";
         },
         ""},  // a user that permissions deny gets the error, root the walk
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path base = at("case-" + std::to_string(i));
        fs::create_directory(base);
        const fs::path walked = cases[i].make(base);
        const std::string expected = record_answer(walked);
        EXPECT_EQ(shown(desktop_files::walk_paths(walked.string())), expected) << cases[i].name;
        if (!cases[i].answer_kind.empty()) {
            EXPECT_TRUE(expected.starts_with(cases[i].answer_kind)) << cases[i].name;
        }
        // The route answers the same text, as ready-made JSON text.
        auto answer = call("desktop_walk_paths", {{"path", walked.string()}});
        ASSERT_TRUE(answer || !expected.starts_with("ok:")) << cases[i].name;
        if (answer) {
            EXPECT_TRUE(std::holds_alternative<JsonText>(*answer)) << cases[i].name;
            EXPECT_EQ("ok:" + dump_compact(*answer), expected) << cases[i].name;
        } else {
            EXPECT_EQ("error:" + answer.error(), expected) << cases[i].name;
        }
    }
    // The long tree cannot be removed by path either.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].name != "a tree deeper than the path limit") continue;
        const fs::path before = fs::current_path();
        fs::current_path(at("case-" + std::to_string(i) + "/a/long"));
        const std::string name(200, 'd');
        for (int level = 0; level < 24; ++level) fs::current_path(name);
        fs::remove("deepest");
        for (int level = 0; level < 24; ++level) {
            fs::current_path("..");
            fs::remove(name);
            for (const char* other : {"sibling", "file", "link"}) fs::remove(other);
        }
        fs::current_path(before);
    }
}

// A walk over folders a reader makes up: which folders fail, and in what
// order their failures would be met, is the test's to choose.
class ScriptedTree {
public:
    // A folder's entries: "name/" is a folder, "name@" a link, else a file.
    void folder(const std::string& path, std::vector<std::string> names) { folders_[path] = std::move(names); }
    void failing(const std::string& path, std::string error) { errors_[path] = std::move(error); }

    // Each read waits a little, differently per folder and per round, so that
    // the lanes finish their folders in ever other orders.
    void shuffle_timing(unsigned round) { round_ = round; }

    ListingReader reader() const {
        return ListingReader([this](const std::string& folder) -> Result<std::vector<DirectoryItem>> {
            if (round_ != 0) {
                const std::size_t spread = (std::hash<std::string>{}(folder) + round_ * 7919) % 5;
                std::this_thread::sleep_for(std::chrono::microseconds(200 * spread));
            }
            if (auto error = errors_.find(folder); error != errors_.end()) return fail(error->second);
            auto names = folders_.find(folder);
            if (names == folders_.end()) return std::vector<DirectoryItem>{};
            std::vector<DirectoryItem> items;
            for (std::string name : names->second) {
                DirectoryItem item;
                item.kind = FileKind::Regular;
                item.size = name.size();
                item.modified_secs = 7;
                if (name.ends_with('/')) item.kind = FileKind::Directory, item.size = 0;
                if (name.ends_with('@')) item.kind = FileKind::Symlink, item.size = 0;
                if (item.kind != FileKind::Regular) name.pop_back();
                item.name = std::move(name);
                items.push_back(std::move(item));
            }
            return items;
        });
    }

    // The walk's relative paths, or its error.
    std::string walk(const std::string& root) const {
        std::string out;
        auto walked = desktop_files::append_walked_entries(out, root, reader());
        if (!walked) return "error:" + walked.error();
        return relative_paths(out);
    }

    // The relative paths of the entries a walk appended, each followed by a
    // blank.
    static std::string relative_paths(const std::string& out) {
        std::string paths;
        const Json list = Json::parse("[" + out.substr(out.empty() ? 0 : 1) + "]");
        for (const Json& entry : list) paths += entry["relativePath"].get<std::string>() + " ";
        return paths;
    }

private:
    std::map<std::string, std::vector<std::string>> folders_;
    std::map<std::string, std::string> errors_;
    unsigned round_ = 0;
};

TEST(WalkOrder, FirstFailureInWalkOrderDecides) {
    ScriptedTree tree;
    tree.folder("/r", {"c/", "b/", "a/", "file", ".hidden/", "link@"});
    tree.folder("/r/a", {"x/", "y/"});
    tree.folder("/r/a/y", {"deep/"});
    tree.failing("/r/.hidden", "hidden folders are never read");
    tree.failing("/r/link", "links are never entered");
    EXPECT_EQ(tree.walk("/r"), "a a/x a/y a/y/deep b c file link ");

    struct Case {
        std::vector<std::string> failing;
        std::string answer;
    };
    const Case cases[] = {
        {{"/r"}, "error:/r"},
        {{"/r/c"}, "error:/r/c"},
        {{"/r/c", "/r/b"}, "error:/r/b"},
        {{"/r/c", "/r/b", "/r/a/y/deep"}, "error:/r/a/y/deep"},
        {{"/r/b", "/r/a/y/deep", "/r/a/x"}, "error:/r/a/x"},
        {{"/r/a/y", "/r/a/y/deep"}, "error:/r/a/y"},
    };
    for (unsigned round = 0; round < 12; ++round) {
        for (const Case& c : cases) {
            ScriptedTree failing = tree;
            failing.shuffle_timing(round);
            std::string names;
            for (const std::string& path : c.failing) {
                failing.failing(path, path);
                names += path + " ";
            }
            EXPECT_EQ(failing.walk("/r"), c.answer) << names << "round " << round;
        }
        tree.shuffle_timing(round);
        EXPECT_EQ(tree.walk("/r"), "a a/x a/y a/y/deep b c file link ") << "round " << round;
    }
}

// The folders of a wide tree are read on several lanes at once, and what
// they give is joined in walk order all the same.
TEST(WalkOrder, ReadsFoldersOnSeveralLanes) {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int most_inside = 0;
    std::vector<std::string> root_names;
    for (int i = 0; i < 16; ++i) root_names.push_back("f" + std::to_string(10 + i) + "/");
    const ListingReader reader([&](const std::string& folder) -> Result<std::vector<DirectoryItem>> {
        std::vector<DirectoryItem> items;
        if (folder == "/wide") {
            for (const std::string& name : root_names) {
                DirectoryItem item;
                item.name = name.substr(0, name.size() - 1);
                item.kind = FileKind::Directory;
                item.modified_secs = 1;
                items.push_back(item);
            }
            return items;
        }
        // A subfolder's read waits (generously) until another read runs
        // beside it; alone, it gives up after the limit.
        std::unique_lock lock(mutex);
        most_inside = std::max(most_inside, ++inside);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return most_inside >= 2; });
        --inside;
        DirectoryItem item;
        item.name = "in-" + fs::path(folder).filename().string();
        item.kind = FileKind::Regular;
        item.modified_secs = 1;
        items.push_back(item);
        return items;
    });
    std::string out;
    ASSERT_TRUE(desktop_files::append_walked_entries(out, "/wide", reader));
    EXPECT_GE(most_inside, 2);
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "f" + std::to_string(10 + i);
        expected += name + " " + name + "/in-" + name + " ";
    }
    EXPECT_EQ(ScriptedTree::relative_paths(out), expected);
}

// A reader that counts how folders are reached: how many are open at once,
// and how many names are opened inside an open folder in all.
class CountingReader final : public FolderReader {
public:
    // Folders named "a" and "b" below each other, depth levels deep; with
    // comb, each level has a "b" (a folder of one file) beside its "a".
    CountingReader(int depth, bool comb) : depth_(depth), comb_(comb) {}

    struct Counted final : OpenFolder {
        Counted(std::string at, const CountingReader& by) : path(std::move(at)), reader(by) {
            std::lock_guard lock(reader.mutex_);
            reader.most_open_ = std::max(reader.most_open_, ++reader.open_);
        }
        ~Counted() override {
            std::lock_guard lock(reader.mutex_);
            --reader.open_;
        }
        std::string path;
        const CountingReader& reader;
    };

    Result<std::unique_ptr<OpenFolder>> open(const fs::path& folder) const override {
        return std::make_unique<Counted>(folder.string(), *this);
    }
    Result<std::unique_ptr<OpenFolder>> open_in(const OpenFolder& parent, const std::string& name) const override {
        {
            std::lock_guard lock(mutex_);
            ++opened_inside_;
        }
        return std::make_unique<Counted>(static_cast<const Counted&>(parent).path + "/" + name, *this);
    }
    Result<std::vector<DirectoryItem>> read(const OpenFolder& folder) const override {
        const std::string& path = static_cast<const Counted&>(folder).path;
        std::vector<DirectoryItem> items;
        const auto add = [&](std::string name, FileKind kind) {
            DirectoryItem item;
            item.name = std::move(name);
            item.kind = kind;
            item.modified_secs = 1;
            items.push_back(std::move(item));
        };
        const int depth = static_cast<int>(std::count(path.begin(), path.end(), '/')) - 1;
        if (path.ends_with("/b")) {
            // Waits (generously) until the chain of "a" is read, so that
            // every "b" is still to be read by then.
            std::unique_lock lock(mutex_);
            chain_read_.wait_for(lock, std::chrono::seconds(30), [&] { return deepest_read_; });
            add("leaf", FileKind::Regular);
        } else if (depth < depth_) {
            add("a", FileKind::Directory);
            if (comb_) add("b", FileKind::Directory);
        } else {
            std::lock_guard lock(mutex_);
            deepest_read_ = true;
            chain_read_.notify_all();
        }
        return items;
    }
    std::uint64_t modified_secs(const OpenFolder&, const DirectoryItem&) const override { return 1; }

    int most_open() const { return most_open_; }
    int open_now() const { return open_; }
    long opened_inside() const { return opened_inside_; }

private:
    const int depth_;
    const bool comb_;
    mutable std::mutex mutex_;
    mutable int open_ = 0;
    mutable int most_open_ = 0;
    mutable long opened_inside_ = 0;
    mutable bool deepest_read_ = false;
    mutable std::condition_variable chain_read_;
};

// Each folder is opened once, inside its parent: a chain 5,000 deep costs
// 5,000 opens, not a lookup of every folder above each one, and only a
// few folders are open at any time.
TEST(WalkReach, EachFolderIsOpenedInsideItsParent) {
    CountingReader chain(5000, false);
    std::string out;
    ASSERT_TRUE(desktop_files::append_walked_entries(out, "/r", chain));
    EXPECT_EQ(chain.opened_inside(), 5000);
    EXPECT_LE(chain.most_open(), 3);
    EXPECT_EQ(chain.open_now(), 0);
    // The deepest entry's paths, in full.
    std::string deepest = "a";
    for (int level = 1; level < 5000; ++level) deepest += "/a";
    EXPECT_TRUE(out.ends_with(",{\"path\":\"/r/" + deepest + "\",\"relativePath\":\"" + deepest +
                              "\",\"name\":\"a\",\"isDir\":true,\"size\":0,\"modifiedTime\":1}"));
}

// In a comb, every level's "b" waits for its "a" to be walked (here until
// the deepest "a" is read): the folders held open for them are bounded, and those past the bound are reached name
// by name from a held folder above them.
TEST(WalkReach, FoldersHeldOpenAreBounded) {
    CountingReader comb(400, true);
    std::string out;
    ASSERT_TRUE(desktop_files::append_walked_entries(out, "/r", comb));
    EXPECT_LE(comb.most_open(), 128 + 8);
    EXPECT_EQ(comb.open_now(), 0);
    EXPECT_GT(comb.opened_inside(), 800);
    // Every level's entries, in walk order: a's whole subtree before b.
    std::string expected;
    std::string path;
    for (int level = 0; level < 400; ++level) {
        path += level == 0 ? "a" : "/a";
        expected += path + " ";
    }
    for (int level = 400; level > 0; --level) {
        path.resize(path.size() - (level == 1 ? 1 : 2));
        const std::string b = path.empty() ? "b" : path + "/b";
        expected += b + " " + b + "/leaf ";
    }
    EXPECT_EQ(ScriptedTree::relative_paths(out), expected);
}

}  // namespace
}  // namespace mv::testing
