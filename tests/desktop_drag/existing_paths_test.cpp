// Which path texts survive for a drag: trimmed, existing, order and
// duplicates kept, nothing else changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop_drag/existing_paths.hpp"
#include "common/temp_folder.hpp"

namespace mv::drag {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Builds in a fresh folder: two files, a folder, links to a file and to a folder, a link whose
// target is never created, and a path that is never created.
class ExistingPathsTest : public ::testing::Test {
protected:
    ExistingPathsTest() {
        file = temp.file("a.txt");
        other = temp.file("b.txt");
        folder = temp / "folder";
        fs::create_directory(folder);
        file_link = temp / "file-link";
        fs::create_symlink(file, file_link);
        folder_link = temp / "folder-link";
        fs::create_directory_symlink(folder, folder_link);
        dangling = temp / "dangling";
        // "nowhere" is never created, so this link exists but its target does not.
        fs::create_symlink(temp / "nowhere", dangling);
        missing = temp / "missing.txt";
    }

    TempFolder temp;
    // The paths are stored as text, because existing_drag_paths takes and returns strings.
    std::string file, other, folder, file_link, folder_link, dangling, missing;
};

TEST_F(ExistingPathsTest, KeepsTheTrimmedTextsThatExist) {
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };
    const std::string ideographic_space = "\xE3\x80\x80";  // U+3000
    const std::string no_break_space = "\xC2\xA0";         // U+00A0
    // Unicode blanks around a path are trimmed like ASCII ones. A dangling link is dropped because
    // its target is missing. "." and ".." parts are kept as written. A text with an embedded NUL
    // keeps nothing.
    const Case cases[] = {
        {"empty list", {}, {}},
        {"blank texts", {"", "   ", "\t\r\n", ideographic_space}, {}},
        {"nothing exists", {missing, missing + "/deeper"}, {}},
        {"a file and a folder", {file, folder}, {file, folder}},
        {"blanks around are cut", {"  " + file + "\t", no_break_space + folder + ideographic_space}, {file, folder}},
        {"inner blanks stay", {temp.file("with space.txt")}, {temp / "with space.txt"}},
        {"missing ones are left out", {missing, file, missing, other}, {file, other}},
        {"order and duplicates kept", {other, file, other}, {other, file, other}},
        {"links followed and kept as given", {file_link, folder_link, dangling}, {file_link, folder_link}},
        {"not made canonical", {temp / "folder/../a.txt", "."}, {temp / "folder/../a.txt", "."}},
        {"a NUL byte cuts nothing short", {file + std::string(1, '\0') + "tail"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(existing_drag_paths(c.given), c.kept) << c.name;
}

// What the UI thread may keep without asking the file system: every text
// that could name a path, whether it exists or not.
TEST_F(ExistingPathsTest, TextsAreKeptWithoutLookingAtThem) {
    // Blanks are trimmed and empty or NUL-holding texts dropped, but missing and dangling paths
    // survive: " " + missing becomes missing, and dangling + "\t" becomes dangling.
    const std::vector<std::string> given{" " + missing, "", file + std::string(1, '\0'), dangling + "\t", file};
    EXPECT_EQ(drag_path_texts(given), (std::vector<std::string>{missing, dangling, file}));
}

}  // namespace
}  // namespace mv::drag
