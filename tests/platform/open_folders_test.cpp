// Folders opened and queried relative to an open folder: what a walk needs
// to go down a tree of any depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/temp_folder.hpp"
#include "platform/file_io.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_of(const Result<std::vector<DirectoryItem>>& items) {
    std::vector<std::string> names;
    if (!items) return {"error: " + items.error()};
    for (const DirectoryItem& item : *items) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OpenFolders, OpensInsideAFolderReadsItAndQueriesByName) {
    testing::TempFolder folder("mv-open-folders");
    fs::create_directories(folder / "sub/inner");
    std::ofstream(folder / "sub/file") << "12345";
    fs::create_directory_symlink(folder / "sub/inner", folder / "sub/to_inner");
    fs::create_symlink(folder / "nowhere", folder / "sub/dangling");

    auto top = open_directory(folder.path());
    ASSERT_TRUE(top) << top.error();
    auto sub = open_directory_in(*top, "sub");
    ASSERT_TRUE(sub) << sub.error();
    const std::vector<std::string> expected{"dangling", "file", "inner", "to_inner"};
    // Read twice: the folder stays open and is read from its start again.
    EXPECT_EQ(names_of(read_directory(*sub)), expected);
    EXPECT_EQ(names_of(read_directory(*sub)), expected);
    EXPECT_EQ(names_of(read_directory(folder / "sub")), expected);

    struct Case {
        std::string name;
        bool follow;
        Result<FileKind> kind;
    };
    const Case cases[] = {
        {"file", false, FileKind::Regular},
        {"to_inner", false, FileKind::Symlink},
        {"to_inner", true, FileKind::Directory},
        {"dangling", false, FileKind::Symlink},
        {"dangling", true, fail("No such file or directory (os error 2)")},
        {"missing", false, fail("No such file or directory (os error 2)")},
    };
    for (const Case& c : cases) {
        auto facts = file_facts_in(*sub, c.name, c.follow);
        const Result<FileKind> kind = facts ? Result<FileKind>(facts->kind) : fail(facts.error());
        EXPECT_EQ(kind, c.kind) << c.name << (c.follow ? " followed" : "");
    }
    EXPECT_EQ(file_facts_in(*sub, "file", false)->size, 5u);

    // A link is never opened as a folder; a file is not a folder.
    EXPECT_EQ(open_directory_in(*sub, "to_inner").error(), "Not a directory (os error 20)");
    EXPECT_EQ(open_directory_in(*sub, "file").error(), "Not a directory (os error 20)");
    EXPECT_EQ(open_directory_in(*sub, "missing").error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(open_directory_in(*sub, "inner"));
    EXPECT_EQ(open_directory(folder / "missing").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace mv::platform
