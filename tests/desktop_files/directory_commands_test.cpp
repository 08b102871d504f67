/*
 * Exercises the listing, walking and folder-making commands through the fixture's call helpers.
 * Each test builds a small tree under the fixture's folder, sends a command with a path argument,
 * and compares the answer against expected entries, key orders or error texts. The answer is
 * compared either as parsed JSON or as its text. Listing tests pin sort order, skipped dot-named
 * entries and how links are reported. Walk tests pin byte-ordered pre-order, links recorded but
 * not entered, whole failure on an unreadable folder, and trees deeper than the path limit. The
 * mkdir tests pin trimming, dotdot refusal and relative paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mv::testing {
namespace {

class DirectoryCommands : public DesktopFilesTest {
protected:
    // Sends the command with only a path. The answer is turned into Json by way of its compact
    // text, so tests can index it. A failed call records a test failure and yields a null Json.
    Json answer_of(std::string_view command, const fs::path& path) {
        auto answer = call(command, {{"path", path.string()}});
        EXPECT_TRUE(answer.has_value()) << answer.error();
        return answer ? Json::parse(dump_compact(*answer)) : Json();
    }
    // Collects one string key from each object of a JSON array, in array order, such as the names
    // of a listing.
    static std::vector<std::string> field(const Json& list, const char* key) {
        std::vector<std::string> values;
        for (const auto& item : list) values.push_back(item[key]);
        return values;
    }
    // The sample tree: folders beta, Alpha; files zeta.txt, Beta.txt, .env.
    void make_sample() {
        fs::create_directories(at("tree/beta/inner"));
        fs::create_directories(at("tree/Alpha"));
        write_file(at("tree/Alpha/a.txt"), "a");
        write_file(at("tree/beta/inner/deep.txt"), "deep");
        write_file(at("tree/zeta.txt"), "zz");
        write_file(at("tree/Beta.txt"), "bbb");
        // The dot-named file and folder appear in neither the listing nor the walk below, so they
        // cover the skipping of hidden entries.
        write_file(at("tree/.env"), "secret");
        fs::create_directory(at("tree/.git"));
    }
};

TEST_F(DirectoryCommands, ListingOrderAndSkips) {
    make_sample();
    const Json list = answer_of("desktop_list_directory", at("tree"));
    // Compared without regard to case, "alpha" < "beta" < "beta.txt" < "zeta.txt". This differs
    // from the walk's byte order further down, where "Beta.txt" comes before "beta".
    EXPECT_EQ(field(list, "name"), (std::vector<std::string>{"Alpha", "beta", "Beta.txt", "zeta.txt"}));
    auto raw = call("desktop_list_directory", {{"path", at("tree").string()}});
    ASSERT_TRUE(raw);
    // Indexing the unparsed answer keeps its key order. The prefix below pins that order as name,
    // path, isDir, size, modifiedTime, with size 0 for a folder.
    const std::string first = dump_compact(std::get<OrderedJson>(*raw)[0]);
    EXPECT_THAT(first, ::testing::StartsWith("{\"name\":\"Alpha\",\"path\":\"" + at("tree/Alpha").string() +
                                             "\",\"isDir\":true,\"size\":0,\"modifiedTime\":"));
    // Entry 2 is Beta.txt, written with three bytes. Its time is a count of whole seconds, checked
    // against a fixed floor.
    EXPECT_EQ(list[2]["size"], 3);
    EXPECT_GT(list[2]["modifiedTime"].get<std::uint64_t>(), 1600000000u);
}

TEST_F(DirectoryCommands, ListingLowerCasesWithFinalSigma) {
    fs::create_directory(at("greek"));
    // Lower-cased with the final-sigma rule, "ΟΣ" becomes "ος", a prefix of "οςz", so it sorts
    // first. As "οσ", with σ (U+03C3) above ς (U+03C2), it would sort after.
    write_file(at("greek/οςz"), "");
    write_file(at("greek/ΟΣ"), "");
    EXPECT_EQ(field(answer_of("desktop_list_directory", at("greek")), "name"),
              (std::vector<std::string>{"ΟΣ", "οςz"}));
}

TEST_F(DirectoryCommands, ListingLinksAreNotFolders) {
    fs::create_directory(at("list"));
    fs::create_directory(at("target"));
    write_file(at("target/x"), "12345");
    fs::create_directory_symlink(at("target"), at("list/to_folder"));
    fs::create_symlink(at("nowhere"), at("list/dangling"));
    fs::create_directory(at("list/sub"));
    // Gives the link's target a known time, which the folder link is then expected to report.
    fs::last_write_time(at("target"), fs::file_time_type::clock::from_sys(
                                          std::chrono::sys_seconds(std::chrono::seconds(1600000000))));
    const Json list = answer_of("desktop_list_directory", at("list"));
    // The real folder sorts before both links even though "dangling" precedes "sub" by name,
    // because links count as non-folders. The dangling link reports time 0. The folder link
    // reports size 0 and its target's time.
    ASSERT_EQ(field(list, "name"), (std::vector<std::string>{"sub", "dangling", "to_folder"}));
    EXPECT_EQ(list[1]["isDir"], false);
    EXPECT_EQ(list[1]["modifiedTime"], 0);
    EXPECT_EQ(list[2]["isDir"], false);
    EXPECT_EQ(list[2]["size"], 0);
    EXPECT_EQ(list[2]["modifiedTime"], 1600000000);
}

TEST_F(DirectoryCommands, ListingErrors) {
    write_file(at("file"), "x");
    EXPECT_EQ(call_text("desktop_list_directory", {{"path", at("file").string()}}), "error: Not a directory");
    EXPECT_EQ(call_text("desktop_list_directory", {{"path", at("missing").string()}}),
              "error: No such file or directory (os error 2)");
    // A path of blanks only counts as no path and is refused before any lookup.
    EXPECT_EQ(call_text("desktop_list_directory", {{"path", " "}}), "error: Path is required");
    fs::create_directory(at("empty"));
    // An empty folder is not an error; its answer is an empty array.
    EXPECT_EQ(call_text("desktop_list_directory", {{"path", at("empty").string()}}), "[]");
}

TEST_F(DirectoryCommands, WalkIsPreOrderByRawBytes) {
    make_sample();
    const Json walk = answer_of("desktop_walk_paths", at("tree"));
    // By bytes, uppercase 'B' (0x42) precedes lowercase 'b' (0x62), so Beta.txt comes before beta.
    // Each folder is followed at once by its contents, and the root leads with an empty
    // relativePath.
    EXPECT_EQ(field(walk, "relativePath"),
              (std::vector<std::string>{"", "Alpha", "Alpha/a.txt", "Beta.txt", "beta", "beta/inner",
                                        "beta/inner/deep.txt", "zeta.txt"}));
    EXPECT_EQ(walk[0]["name"], "tree");
    EXPECT_EQ(walk[0]["isDir"], true);
    EXPECT_EQ(walk[0]["path"], at("tree").string());
    EXPECT_EQ(walk[6]["path"], at("tree/beta/inner/deep.txt").string());
    EXPECT_EQ(walk[6]["name"], "deep.txt");
    EXPECT_EQ(walk[6]["size"], 4);
    auto raw = call("desktop_walk_paths", {{"path", at("tree").string()}});
    ASSERT_TRUE(raw);
    // Reparsing the text as OrderedJson keeps the walk's own key order, which starts with path and
    // relativePath, unlike the listing's.
    EXPECT_THAT(dump_compact(OrderedJson::parse(dump_compact(*raw))[3]),
                ::testing::StartsWith("{\"path\":\"" + at("tree/Beta.txt").string() +
                                      "\",\"relativePath\":\"Beta.txt\",\"name\":\"Beta.txt\",\"isDir\":false,"
                                      "\"size\":3,\"modifiedTime\":"));
}

TEST_F(DirectoryCommands, WalkOfAFileAndOfAnEmptyFolder) {
    write_file(at("one.txt"), "12");
    const Json file = answer_of("desktop_walk_paths", at("one.txt"));
    ASSERT_EQ(file.size(), 1u);
    // For a file, the single entry's relativePath is the file's own name, whereas a folder root
    // gets an empty one.
    EXPECT_EQ(file[0]["relativePath"], "one.txt");
    EXPECT_EQ(file[0]["name"], "one.txt");
    EXPECT_EQ(file[0]["isDir"], false);
    EXPECT_EQ(file[0]["size"], 2);
    fs::create_directory(at("empty"));
    const Json empty = answer_of("desktop_walk_paths", at("empty"));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0]["relativePath"], "");
    EXPECT_EQ(empty[0]["isDir"], true);
    EXPECT_EQ(empty[0]["size"], 0);
}

TEST_F(DirectoryCommands, WalkRecordsLinksWithoutEnteringThem) {
    fs::create_directories(at("root/sub"));
    write_file(at("root/sub/file.txt"), "f");
    // The link points back at the root, so following it would never end. The walk must list it
    // once, as a non-folder, and not go inside.
    fs::create_directory_symlink(at("root"), at("root/sub/loop"));
    const auto at_time = [](long seconds) {
        return fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    };
    fs::last_write_time(at("root/sub/file.txt"), at_time(1600000000));
    // The root's time differs from the file's, so entry 3 can match it only by reporting the link
    // target's time.
    fs::last_write_time(at("root"), at_time(1500000000));
    const Json walk = answer_of("desktop_walk_paths", at("root"));
    EXPECT_EQ(field(walk, "relativePath"),
              (std::vector<std::string>{"", "sub", "sub/file.txt", "sub/loop"}));
    EXPECT_EQ(walk[3]["isDir"], false);
    // Times are the files' own, and a link's is its target's.
    EXPECT_EQ(walk[2]["modifiedTime"], 1600000000);
    EXPECT_EQ(walk[3]["modifiedTime"], 1500000000);
}

TEST_F(DirectoryCommands, WalkErrors) {
    EXPECT_EQ(call_text("desktop_walk_paths", {{"path", at("missing").string()}}),
              "error: No such file or directory (os error 2)");
    // The length-taking std::string constructor keeps the embedded NUL, giving the bytes a, NUL,
    // b, which the command refuses as an invalid path.
    EXPECT_EQ(call_text("desktop_walk_paths", {{"path", std::string("a\0", 2) + "b"}}), "error: Invalid path");
}

TEST_F(DirectoryCommands, WalkFailsWholeWhenADeepFolderCannotBeRead) {
    fs::create_directories(at("w/a/locked"));
    write_file(at("w/a/locked/x"), "x");
    fs::permissions(at("w/a/locked"), fs::perms::none);
    std::error_code probe;
    // If the locked folder can still be listed, as for a user that bypasses permissions, a denial
    // cannot be observed and the test is skipped.
    fs::directory_iterator check(at("w/a/locked"), probe);
    if (!probe) GTEST_SKIP() << "permissions do not deny this user (root)";
    // One unreadable folder two levels down fails the whole walk instead of yielding a partial
    // list.
    EXPECT_EQ(call_text("desktop_walk_paths", {{"path", at("w").string()}}),
              "error: Permission denied (os error 13)");
}

TEST_F(DirectoryCommands, WalkOfADeepTree) {
    fs::path deep = at("deep");
    fs::create_directory(deep);
    std::string relative;
    for (int level = 0; level < 200; ++level) {
        deep /= "d";
        fs::create_directory(deep);
        relative += relative.empty() ? "d" : "/d";
    }
    const Json walk = answer_of("desktop_walk_paths", at("deep"));
    // 200 nested folders plus the root give 201 entries; the last has 200 "d" segments joined by
    // slashes.
    ASSERT_EQ(walk.size(), 201u);
    EXPECT_EQ(walk.back()["relativePath"], relative);
}

// A tree longer than the system's path length limit: no path of its
// deepest folders could be opened, yet the walk lists it whole, as the
// system lists it to a program that goes down folder by folder.
TEST_F(DirectoryCommands, WalkListsATreeDeeperThanThePathLimit) {
    const fs::path before = fs::current_path();
    constexpr int kLevels = 24;  // 201 bytes each: beyond 4096
    const std::string name(200, 'd');
    fs::create_directory(at("long"));
    // Creating each level relative to the current folder keeps every call's path short, which is
    // what lets a tree beyond the limit be built at all.
    fs::current_path(at("long"));
    for (int level = 0; level < kLevels; ++level) {
        fs::create_directory(name);
        fs::current_path(name);
    }
    write_file("bottom.txt", "deep");
    const std::string text = call_text("desktop_walk_paths", {{"path", at("long").string()}});
    // Cleanup runs before any assertion, because an ASSERT returns early and would leave the
    // process inside the deep tree with its levels undeleted.
    fs::remove("bottom.txt");
    for (int level = 0; level < kLevels; ++level) {
        fs::current_path("..");
        fs::remove(name);
    }
    fs::current_path(before);
    ASSERT_FALSE(text.starts_with("error")) << text;
    const Json answer = Json::parse(text);
    // 24 folders plus the root and bottom.txt give 26 entries.
    ASSERT_EQ(answer.size(), kLevels + 2u);
    std::string relative;
    for (int level = 0; level < kLevels; ++level) {
        relative += (level == 0 ? "" : "/") + name;
        EXPECT_EQ(answer[level + 1]["relativePath"], relative);
        EXPECT_EQ(answer[level + 1]["isDir"], true);
    }
    const Json& bottom = answer[kLevels + 1];
    EXPECT_EQ(bottom["relativePath"], relative + "/bottom.txt");
    EXPECT_EQ(bottom["path"], at("long").string() + "/" + relative + "/bottom.txt");
    EXPECT_EQ(bottom["size"], 4);
    // The 24 levels of 201 bytes alone make 4824 bytes, so the listed path is longer than the 4096
    // checked here.
    EXPECT_GT(bottom["path"].get<std::string>().size(), 4096u);
}

// One mkdir case: a label for failure messages, the path to send, and the command's expected text
// answer.
struct MkdirCase {
    std::string name;
    std::string path;  // "@" is replaced by the test folder
    std::string answer;
};

TEST_F(DirectoryCommands, MakeDirectories) {
    write_file(at("file"), "x");
    fs::create_directory(at("exists"));
    // Only a component that is exactly ".." is refused, with either separator; "..." and "a..b"
    // are ordinary names. The root "/" and a trailing slash succeed like any existing or new
    // folder.
    const std::vector<MkdirCase> cases = {
        {"new tree", "@/a/b/c", "null"},
        {"existing folder", "@/exists", "null"},
        {"blanks around", "  @/trimmed/x \n", "null"},
        {"file in the way", "@/file", "error: File exists (os error 17)"},
        {"below a file", "@/file/sub", "error: Not a directory (os error 20)"},
        {"dotdot slash", "@/a/../b", "error: Invalid path"},
        {"dotdot backslash", "@\\..\\b", "error: Invalid path"},
        {"three dots are fine", "@/.../a..b", "null"},
        {"blank", " \t", "error: Path is required"},
        {"NUL", std::string("@/x\0y", 5), "error: Invalid path"},
        {"root", "/", "null"},
        {"trailing slash", "@/slash/", "null"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        // Only the first "@" is replaced; no case has more than one.
        if (auto at_sign = path.find('@'); at_sign != std::string::npos) path.replace(at_sign, 1, dir_.string());
        EXPECT_EQ(call_text("desktop_mkdir_p", {{"path", path}}), c.answer) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    EXPECT_TRUE(fs::is_directory(at("trimmed/x")));
    EXPECT_TRUE(fs::is_directory(at(".../a..b")));
    EXPECT_TRUE(fs::is_directory(at("slash")));
    // Only "@/a/../b" could have produced b, so its absence shows the dotdot path was refused
    // before anything was created.
    EXPECT_FALSE(fs::exists(at("b")));
}

TEST_F(DirectoryCommands, MakeDirectoriesRelativeToTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const std::string answer = call_text("desktop_mkdir_p", {{"path", "rel/one"}});
    // The previous folder is restored before the checks, so later tests run from it whatever the
    // outcome here.
    fs::current_path(before);
    EXPECT_EQ(answer, "null");
    EXPECT_TRUE(fs::is_directory(at("rel/one")));
}

}  // namespace
}  // namespace mv::testing
