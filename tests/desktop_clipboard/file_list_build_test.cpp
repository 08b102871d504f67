// Building the file list of the cached paths: walk order, names, attributes,
// limits and the failures that leave the cache as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "desktop_clipboard/cache_paths.hpp"
#include "desktop_clipboard/file_contents.hpp"
#include "desktop_clipboard/file_list_build.hpp"
#include "desktop_clipboard/test_files.hpp"
#include "desktop_clipboard/utf16_text.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;
using testing::sparse_file;
using testing::TempFolder;
using testing::write_file;

// One record of a built list, read back from its bytes.
struct Record {
    // Fields as read back from each 592-byte record: flags at byte 0, attributes at 36, write time
    // at 56, and the size split into a high half at 64 and a low half at 68.
    std::uint32_t flags, attributes;
    std::uint64_t write_time, size;
    std::string name;
};

// Reads an unsigned little-endian value of `bytes` bytes starting at `at`, shifting in from the
// last byte down so the first byte ends up lowest; bytes 0x34 0x12 give 0x1234. There is no bounds
// check, so callers must stay inside the vector.
std::uint64_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Decodes a built list as a 4-byte record count followed by one 592-byte record per entry, and
// fails the test if the byte size is anything else; one record gives 4 + 592 = 596.
std::vector<Record> records_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<Record> records;
    const auto count = le(bytes, 0, 4);
    EXPECT_EQ(bytes.size(), 4 + 592 * count);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t at = 4 + 592 * r;
        std::u16string name;
        // The name is UTF-16 starting at byte 72 of the record, at most 260 units long, and ends
        // at the first zero unit.
        for (std::size_t i = 0; i < 260 && le(bytes, at + 72 + 2 * i, 2) != 0; ++i)
            name += static_cast<char16_t>(le(bytes, at + 72 + 2 * i, 2));
        // The size is rebuilt by shifting the high half left 32 bits and OR-ing in the low half.
        records.push_back({static_cast<std::uint32_t>(le(bytes, at, 4)), static_cast<std::uint32_t>(le(bytes, at + 36, 4)),
                           le(bytes, at + 56, 8), (le(bytes, at + 64, 4) << 32) | le(bytes, at + 68, 4),
                           utf16_to_utf8(name)});
    }
    return records;
}

std::vector<std::string> names_of(const std::vector<Record>& records) {
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r.name);
    return names;
}

// The names of a folder's entries in the order the file system lists them.
std::vector<std::string> listing_order(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// Goes through file_clock so that the file's modification time is the same whole second that
// filetime_of converts.
void set_mtime(const fs::path& path, std::chrono::sys_seconds when) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

std::uint64_t filetime_of(std::chrono::sys_seconds when) {
    // Turns Unix seconds into a Windows FILETIME count, which is 100-nanosecond ticks from an
    // earlier epoch: the seconds are multiplied by ten million and the fixed offset between the
    // two epochs is added.
    return static_cast<std::uint64_t>(when.time_since_epoch().count()) * 10'000'000 + 116444736000000000ull;
}

class FileListBuildTest : public ::testing::Test {
protected:
    // Puts paths into the cache as a page list, without its assessment.
    void use_paths(std::vector<std::string> paths) {
        // Clearing first means each use starts from whatever state clear_clipboard_cache leaves,
        // not from the previous build.
        clear_clipboard_cache(locked.cache);
        locked.cache.paths = std::move(paths);
        locked.cache.source = ClipboardSource::Page;
    }
    // Holds the cache mutex during the build, then returns either the build's error or the records
    // decoded from the stored descriptor bytes.
    Result<std::vector<Record>> build() {
        std::lock_guard lock(locked.mutex);
        if (auto ok = build_file_descriptor_list(locked.cache); !ok) return fail(ok.error());
        return records_of(locked.cache.descriptors);
    }

    LockedClipboardCache locked;
    TempFolder temp;
};

// Before anything is cached, both the list request and the contents request fail with the same
// message.
TEST_F(FileListBuildTest, NothingCachedOrNoParentFails) {
    EXPECT_EQ(file_list_base64(locked).error(), "no clipboard files cached");
    EXPECT_EQ(read_file_contents(locked, 0, 1, 0, 0, 0).error(), "no clipboard files cached");
    // A root or an empty path has no parent name, so the build fails, and the failure stores no
    // descriptors and sets no too_large flag.
    use_paths({"/"});
    EXPECT_EQ(build().error(), "empty parent");
    use_paths({""});
    EXPECT_EQ(build().error(), "empty parent");
    EXPECT_TRUE(locked.cache.descriptors.empty());
    EXPECT_FALSE(locked.cache.too_large);
}

TEST_F(FileListBuildTest, OneFileGivesOne596ByteList) {
    const auto file = write_file(temp / "a.txt", "12345");
    // A whole-second time is used so that the FILETIME comparison is exact.
    const auto when = std::chrono::sys_days(std::chrono::year(2020) / 6 / 1) + std::chrono::hours(12);
    set_mtime(file, std::chrono::sys_seconds(when));
    cache_clipboard_paths(locked, {file.string()}, ClipboardSource::Page);
    auto text = file_list_base64(locked);
    ASSERT_TRUE(text) << text.error();
    auto bytes = base64::decode(*text);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 596u);
    const auto records = records_of(*bytes);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flags, 0x4024u);
    EXPECT_EQ(records[0].attributes, 0x80u);
    EXPECT_EQ(records[0].write_time, filetime_of(std::chrono::sys_seconds(when)));
    EXPECT_EQ(records[0].size, 5u);
    EXPECT_EQ(records[0].name, "a.txt");
    // Every byte after the ten bytes of the five UTF-16 units of "a.txt" is zero, up to the end of
    // the record.
    for (std::size_t i = 4 + 72 + 10; i < 596; ++i) ASSERT_EQ((*bytes)[i], 0) << i;
    // The build also stores totals: one entry and the file's five bytes.
    EXPECT_EQ(locked.cache.entry_count, 1u);
    EXPECT_EQ(locked.cache.total_bytes, 5u);
}

TEST_F(FileListBuildTest, AFolderComesBeforeItsFilesInListingOrder) {
    const auto dir = temp / "photos";
    write_file(dir / "x.jpg", "xx");
    write_file(dir / "y.jpg", "yyy");
    use_paths({dir.string()});
    auto records = build();
    ASSERT_TRUE(records) << records.error();
    std::vector<std::string> expected = {"photos"};
    // Children follow their folder in directory_iterator order and are named with a backslash
    // after the folder name. The folder record has directory attributes and size 0, and
    // total_bytes counts only the files: 2 + 3 = 5.
    for (const auto& name : listing_order(dir)) expected.push_back("photos\\" + name);
    EXPECT_EQ(names_of(*records), expected);
    EXPECT_EQ((*records)[0].attributes, 0x10u);
    EXPECT_EQ((*records)[0].size, 0u);
    EXPECT_EQ(locked.cache.entry_count, 3u);
    EXPECT_EQ(locked.cache.total_bytes, 5u);
}

TEST_F(FileListBuildTest, EachPathIsListedOnceWhereTheWalkFirstMeetsIt) {
    const auto dir = temp / "d";
    write_file(dir / "only", "1");
    // A trailing double slash and a "." component name the same items as the first two paths, so
    // they add no records.
    use_paths({dir.string(), (dir / "only").string(), dir.string() + "//", (dir / "." / "only").string()});
    auto records = build();
    ASSERT_TRUE(records);
    EXPECT_EQ(names_of(*records), (std::vector<std::string>{"d", "d\\only"}));
}

TEST_F(FileListBuildTest, ItemsOutsideTheFirstFolderAreNamedFromTheirOwnParent) {
    const auto first = write_file(temp / "a" / "x.txt", "x");
    const auto second = write_file(temp / "b" / "y.txt", "y");
    write_file(temp / "b" / "sub" / "z.txt", "z");
    // x.txt is named from a, while y.txt and sub are named from b. Folder a comes last, and its
    // x.txt is not repeated because the walk already met it.
    use_paths({first.string(), second.string(), (temp / "b" / "sub").string(), (temp / "a").string()});
    auto records = build();
    ASSERT_TRUE(records);
    EXPECT_EQ(names_of(*records), (std::vector<std::string>{"x.txt", "y.txt", "sub", "sub\\z.txt", "a"}));
    // No name starts with a leading backslash.
    for (const auto& r : *records) EXPECT_NE(r.name.front(), '\\');
}

TEST_F(FileListBuildTest, AttributesFollowDotNamesReadOnlyAndFolders) {
    write_file(temp / "plain", "");
    write_file(temp / ".hidden", "");
    write_file(temp / "ro", "");
    write_file(temp / ".hidden-ro", "");
    fs::create_directory(temp / ".rodir");
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(temp / "ro", read_only);
    fs::permissions(temp / ".hidden-ro", read_only);
    fs::permissions(temp / ".rodir", read_only | fs::perms::owner_exec);
    use_paths({(temp / "plain").string(), (temp / ".hidden").string(), (temp / "ro").string(),
               (temp / ".hidden-ro").string(), (temp / ".rodir").string()});
    auto records = build();
    ASSERT_TRUE(records) << records.error();
    std::vector<std::uint32_t> attributes;
    for (const auto& r : *records) attributes.push_back(r.attributes);
    // Attributes per item in path order: 0x80 for a plain file, 0x2 for a leading dot and 0x1 for
    // no write permission. So ".hidden-ro" gives 0x3, and the read-only dot folder gives 0x10 |
    // 0x2 | 0x1 = 0x13.
    EXPECT_EQ(attributes, (std::vector<std::uint32_t>{0x80, 0x2, 0x1, 0x3, 0x13}));
}

TEST_F(FileListBuildTest, TimesBefore1970AreWrittenAs1970) {
    const auto file = write_file(temp / "old", "");
    set_mtime(file, std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(1960) / 1 / 1)));
    use_paths({file.string()});
    auto records = build();
    ASSERT_TRUE(records);
    // A time before the Unix epoch is clamped, so the FILETIME equals what filetime_of gives for
    // zero seconds.
    EXPECT_EQ((*records)[0].write_time, 116444736000000000ull);
}

TEST_F(FileListBuildTest, LimitsAreInclusiveAndTooLargeSticksUntilTheListChanges) {
    const auto dir = temp / "many";
    fs::create_directory(dir);
    // 299 files plus the folder itself make 300 entries, which is still accepted.
    for (int i = 0; i < 299; ++i) write_file(dir / std::to_string(i), "");
    use_paths({dir.string()});
    ASSERT_TRUE(build());  // 300 entries
    EXPECT_EQ(locked.cache.entry_count, 300u);

    // A 301st entry passes the limit; the failed build sets too_large and clears both entries and
    // descriptors.
    write_file(dir / "one-more", "");
    use_paths({dir.string()});
    EXPECT_EQ(build().error(), "cliprdr_too_large");
    EXPECT_TRUE(locked.cache.too_large);
    EXPECT_TRUE(locked.cache.entries.empty());
    EXPECT_TRUE(locked.cache.descriptors.empty());

    fs::remove(dir / "one-more");
    // While too_large is set, list and contents requests fail at once, even though the folder is
    // back to 300 entries.
    EXPECT_EQ(file_list_base64(locked).error(), "cliprdr_too_large");  // no new walk
    EXPECT_EQ(read_file_contents(locked, 0, 1, 0, 0, 0).error(), "cliprdr_too_large");

    // Caching the paths again through cache_clipboard_paths resets the flag, and the list builds.
    const auto sum = cache_clipboard_paths(locked, {dir.string()}, ClipboardSource::System);
    ASSERT_TRUE(sum);
    EXPECT_FALSE(sum->too_large);
    EXPECT_TRUE(file_list_base64(locked));
}

TEST_F(FileListBuildTest, FileBytesAreLimitedInclusively) {
    // 209,715,199 + 1 = 209,715,200 bytes is exactly the limit and is accepted; growing b to two
    // bytes passes the limit by one and fails.
    const auto a = sparse_file(temp / "a", 209'715'199);
    const auto b = write_file(temp / "b", "1");
    use_paths({a.string(), b.string()});
    ASSERT_TRUE(build());
    EXPECT_EQ(locked.cache.total_bytes, 209'715'200u);

    write_file(b, "12");
    use_paths({a.string(), b.string()});
    EXPECT_EQ(build().error(), "cliprdr_too_large");
}

TEST_F(FileListBuildTest, WalkFailuresLeaveTheCacheAndTheNextRequestWalksAgain) {
    const auto dir = temp / "d";
    write_file(dir / "f", "1");
    // A dangling symlink makes the walk fail with the OS error text, and the cache keeps no
    // entries, no descriptors and no too_large flag.
    fs::create_symlink(temp / "missing-target", dir / "broken");
    use_paths({dir.string()});
    EXPECT_EQ(build().error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(locked.cache.too_large);
    EXPECT_TRUE(locked.cache.entries.empty());
    EXPECT_TRUE(locked.cache.descriptors.empty());

    // Once the link target exists, the same cached paths build again: d, d\f and d\broken give 3
    // records.
    write_file(temp / "missing-target", "now here");
    auto records = build();
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ(records->size(), 3u);
}

TEST_F(FileListBuildTest, ABuiltListIsAnsweredWithoutWalkingAgain) {
    const auto dir = temp / "d";
    write_file(dir / "f", "1");
    use_paths({dir.string()});
    // The first request builds and stores the list. The second returns the same Base64 even though
    // g now exists, because no new walk happens.
    auto first = file_list_base64(locked);
    ASSERT_TRUE(first);
    write_file(dir / "g", "2");
    EXPECT_EQ(file_list_base64(locked), first);
}

}  // namespace
}  // namespace mv::clipboard
