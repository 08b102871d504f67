#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/temp_folder.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(RenameNoReplace, MovesOnlyToAFreeName) {
    testing::TempFolder folder;
    const fs::path from = folder / "from";
    const struct {
        const char* what;
        void (*prepare)(const fs::path& to);
        std::string error;  // empty: moved
    } cases[] = {
        {"free name", [](const fs::path&) {}, ""},
        {"a file there", [](const fs::path& to) { put(to, "earlier"); }, "File exists (os error 17)"},
        {"an empty folder there", [](const fs::path& to) { fs::create_directory(to); }, "File exists (os error 17)"},
        {"a dangling link there", [](const fs::path& to) { fs::create_symlink("nowhere", to); },
         "File exists (os error 17)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path to = folder / ("to-" + std::to_string(n++));
        put(from, "moved");
        c.prepare(to);
        const fs::file_type there = fs::symlink_status(to).type();
        const Status moved = rename_no_replace(from, to);
        if (c.error.empty()) {
            ASSERT_TRUE(moved) << moved.error();
            EXPECT_FALSE(fs::exists(from));
            EXPECT_EQ(content_of(to), "moved");
        } else {
            ASSERT_FALSE(moved);
            EXPECT_EQ(moved.error(), c.error);
            EXPECT_EQ(content_of(from), "moved");
            EXPECT_EQ(fs::symlink_status(to).type(), there);
            if (there == fs::file_type::regular) {
                EXPECT_EQ(content_of(to), "earlier");
            }
        }
    }
}

TEST(MakePrivateFolder, MakesAndNarrowsWhateverTheMask) {
    testing::TempFolder folder;
    const mode_t before = ::umask(022);
    const fs::path made = folder / "a" / "b" / "app";
    ASSERT_TRUE(make_private_folder(made));
    EXPECT_EQ(mode_of(made), 0700u);

    const fs::path wide = folder / "wide";
    fs::create_directory(wide);
    fs::permissions(wide, fs::perms(0755));
    ASSERT_TRUE(make_private_folder(wide));
    EXPECT_EQ(mode_of(wide), 0700u);

    // Nothing else at the path is taken for the folder, nor changed.
    put(folder / "file", "x");
    fs::permissions(folder / "file", fs::perms(0644));
    EXPECT_FALSE(make_private_folder(folder / "file"));
    EXPECT_EQ(mode_of(folder / "file"), 0644u);
    fs::create_symlink(wide, folder / "link");
    EXPECT_FALSE(make_private_folder(folder / "link"));
    ::umask(before);
}

TEST(OpenForWriting, APrivateFileIsTheUsersAloneWhateverTheMask) {
    testing::TempFolder folder;
    const mode_t before = ::umask(0);
    auto opened = open_for_writing(folder / "private", WriteMode::CreatePrivate);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(mode_of(folder / "private"), 0600u);
    EXPECT_FALSE(open_for_writing(folder / "private", WriteMode::CreatePrivate));
    ::umask(before);
}

}  // namespace
}  // namespace mv::platform
