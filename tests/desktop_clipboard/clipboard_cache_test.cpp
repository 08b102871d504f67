// The clipboard cache: statuses, signatures, change detection and limits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "desktop_clipboard/cache_paths.hpp"
#include "desktop_clipboard/file_contents.hpp"
#include "desktop_clipboard/fake_clipboard.hpp"
#include "desktop_clipboard/test_files.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;
using testing::FakeClipboard;
using testing::sparse_file;
using testing::TempFolder;
using testing::write_file;

// The status JSON of a cache holding no paths: empty signature, no flags set, zero counts.
const std::string kEmptyStatus =
    R"({"hasFiles":false,"signature":"","busy":false,"tooLarge":false,"entryCount":0,"totalBytes":0})";

std::string json_of(const SyncStatus& status) { return dump_compact(sync_status_json(status)); }

// Takes a UTC system time and converts it to the file clock, which last_write_time needs.
void set_mtime(const fs::path& path, std::chrono::sys_time<std::chrono::nanoseconds> when) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

std::chrono::sys_time<std::chrono::nanoseconds> utc(int y, unsigned m, unsigned d, int hh, int mm, int ss,
                                                   std::int64_t ns = 0) {
    using namespace std::chrono;
    // Builds an exact instant down to the nanosecond, so a test controls the stamp that goes into
    // the signature.
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss) + nanoseconds(ns);
}

// A folder holding `files` empty files: files + 1 entries.
fs::path folder_with_files(const fs::path& dir, int files) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) write_file(dir / ("f" + std::to_string(i)), "");
    return dir;
}

class ClipboardCacheTest : public ::testing::Test {
protected:
    // On an error this fails the test but returns an empty SyncStatus, so the test can still go
    // on.
    SyncStatus cache(std::vector<std::string> paths, ClipboardSource source = ClipboardSource::Page) {
        auto status = cache_clipboard_paths(locked, std::move(paths), source);
        EXPECT_TRUE(status) << status.error();
        return status.value_or(SyncStatus{});
    }
    // Caches paths and returns what went to standard error meanwhile.
    std::string cache_logging(std::vector<std::string> paths, SyncStatus& status,
                              ClipboardSource source = ClipboardSource::Page) {
        ::testing::internal::CaptureStderr();
        status = cache(std::move(paths), source);
        return ::testing::internal::GetCapturedStderr();
    }

    // Shared by all calls within a test, so each call's status depends on what earlier calls left
    // in the cache.
    LockedClipboardCache locked;
    TempFolder temp;
};

// Paths blank after trimming are dropped, so such a list caches nothing and the source stays None.
TEST_F(ClipboardCacheTest, EmptyListsGiveTheEmptyStatus) {
    EXPECT_EQ(json_of(cache({})), kEmptyStatus);
    EXPECT_EQ(json_of(cache({"", "  ", "\t\u3000"})), kEmptyStatus);
    EXPECT_EQ(locked.cache.source, ClipboardSource::None);
}

// The signature is the trimmed paths joined by "|", then size:mtime:is-folder for each path. mtime
// is nanoseconds since 1970 cut to a multiple of 100, so the folder's 1234567 ns becomes 1234500.
// A folder's own size counts as 0, so total_bytes is the file's 5.
TEST_F(ClipboardCacheTest, SignatureListsPathsThenStamps) {
    const auto file = write_file(temp / "a.txt", "12345");
    const auto docs = temp / "docs";
    fs::create_directory(docs);
    set_mtime(file, utc(2024, 5, 1, 10, 0, 0));
    set_mtime(docs, utc(2024, 5, 2, 8, 30, 15, 1'234'567));  // below 100 ns is not kept
    const auto status = cache({file.string(), docs.string()});
    EXPECT_EQ(status.signature, file.string() + "|" + docs.string() +
                                    "|5:1714557600000000000:false|0:1714638615001234500:true");
    EXPECT_TRUE(status.has_files);
    EXPECT_EQ(status.entry_count, 2u);
    EXPECT_EQ(status.total_bytes, 5u);
    EXPECT_FALSE(status.too_large);
}

// A time before 1970 stamps as 0 rather than as a negative number.
TEST_F(ClipboardCacheTest, TimesBefore1970SignAsZero) {
    const auto file = write_file(temp / "old", "x");
    set_mtime(file, utc(1960, 1, 1, 0, 0, 0));
    EXPECT_EQ(cache({file.string()}).signature, file.string() + "|1:0:false");
}

// The failed stat is logged, but the path stays listed with stamp 0:0:false. has_files is true
// while both counts are 0.
TEST_F(ClipboardCacheTest, AMissingPathStaysCachedAndItsAssessmentFailureIsLogged) {
    const auto missing = (temp / "gone").string();
    SyncStatus status;
    const std::string log = cache_logging({missing}, status);
    EXPECT_EQ(log, "[desktop_clipboard] assess_tree failed: No such file or directory (os error 2)\n");
    EXPECT_EQ(status.signature, missing + "|0:0:false");
    EXPECT_EQ(json_of(status), R"({"hasFiles":true,"signature":")" + status.signature +
                                   R"(","busy":false,"tooLarge":false,"entryCount":0,"totalBytes":0})");
}

// The same list after trimming logs nothing, gives an equal status and keeps the descriptors
// file_list_base64 already built, instead of dropping them.
TEST_F(ClipboardCacheTest, AnUnchangedListKeepsItsBuiltFileList) {
    const auto file = write_file(temp / "a.txt", "abc").string();
    const auto first = cache({file});
    ASSERT_TRUE(file_list_base64(locked));
    const auto built = locked.cache.descriptors;
    ASSERT_FALSE(built.empty());
    SyncStatus second;
    EXPECT_EQ(cache_logging({"  " + file + "\n"}, second), "");  // trimmed: the same path
    EXPECT_EQ(second, first);
    EXPECT_EQ(locked.cache.descriptors, built);
}

// Either another source or a changed file empties descriptors and entries so they are built again.
// The new size, 6, also changes the signature.
TEST_F(ClipboardCacheTest, AnotherSourceOrStampReplacesTheList) {
    const auto file = write_file(temp / "a.txt", "abc");
    const auto first = cache({file.string()}, ClipboardSource::System);
    ASSERT_TRUE(file_list_base64(locked));

    cache({file.string()}, ClipboardSource::Page);
    EXPECT_EQ(locked.cache.source, ClipboardSource::Page);
    EXPECT_TRUE(locked.cache.descriptors.empty());
    EXPECT_TRUE(locked.cache.entries.empty());

    write_file(file, "abcdef");
    const auto changed = cache({file.string()}, ClipboardSource::Page);
    EXPECT_NE(changed.signature, first.signature);
    EXPECT_EQ(changed.total_bytes, 6u);
}

// The limits are 300 entries and 209715200 bytes, both inclusive. A folder with 299 files is 300
// entries and passes, while one file more is refused. Two halves of 104857600 bytes pass, one byte
// more is refused, and a single file of 300<<20 = 314572800 bytes is refused too.
TEST_F(ClipboardCacheTest, LimitsAreInclusiveAndRefusalsAreLogged) {
    const std::string refusal = "[desktop_clipboard] Cliprdr refusal: ";
    const std::string tail = " bytes exceeds limits \xE2\x80\x94 use File transfer\n";
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const fs::path&)> make;
        bool too_large;
        std::uint32_t entries;
        std::uint64_t bytes;
        std::string log;
    };
    const Case cases[] = {
        {"300 entries", [](const fs::path& d) { return std::vector{folder_with_files(d / "f", 299).string()}; },
         false, 300, 0, ""},
        {"301 entries", [](const fs::path& d) { return std::vector{folder_with_files(d / "f", 300).string()}; },
         true, 301, 0, refusal + "301 entries / 0" + tail},
        {"209715200 bytes",
         [](const fs::path& d) {
             return std::vector{sparse_file(d / "a", 104'857'600).string(),
                                sparse_file(d / "b", 104'857'600).string()};
         },
         false, 2, 209'715'200, ""},
        {"209715201 bytes",
         [](const fs::path& d) {
             return std::vector{sparse_file(d / "a", 104'857'600).string(),
                                sparse_file(d / "b", 104'857'601).string()};
         },
         true, 2, 209'715'201, refusal + "2 entries / 209715201" + tail},
        {"one large file", [](const fs::path& d) { return std::vector{sparse_file(d / "big", 300ull << 20).string()}; },
         true, 1, 300ull << 20, refusal + "1 entries / 314572800" + tail},
        // Linux stops resolving a path after 40 links, before the count
        // reaches 301: the walk ends with that error instead.
        {"a folder linking to itself",
         [](const fs::path& d) {
             // The self link leads the walk back into the folder. The resulting error ends
             // assessment with counts of 0 and no refusal, so too_large stays false.
             fs::create_directories(d / "loop");
             fs::create_directory_symlink(d / "loop", d / "loop" / "self");
             return std::vector{(d / "loop").string()};
         },
         false, 0, 0,
         "[desktop_clipboard] assess_tree failed: Too many levels of symbolic links (os error 40)\n"},
    };
    // Each case gets its own numbered folder, so entries from earlier cases are not counted.
    int n = 0;
    for (const auto& c : cases) {
        const fs::path dir = temp / std::to_string(n++);
        fs::create_directory(dir);
        SyncStatus status;
        const std::string log = cache_logging(c.make(dir), status);
        EXPECT_EQ(status.too_large, c.too_large) << c.what;
        EXPECT_EQ(status.entry_count, c.entries) << c.what;
        EXPECT_EQ(status.total_bytes, c.bytes) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
        EXPECT_TRUE(status.has_files) << c.what;
    }
}

TEST_F(ClipboardCacheTest, PathsListedTwiceOrInsideAListedFolderCountOnce) {
    const auto dir = folder_with_files(temp / "d", 2);
    const auto inner = (dir / "f0").string();
    // d, f0 and f1 make 3 entries. f0 again and d with a trailing slash add nothing, though all 4
    // given paths are kept in paths.
    const auto status = cache({dir.string(), inner, dir.string() + "/", inner});
    EXPECT_EQ(status.entry_count, 3u);
    EXPECT_EQ(locked.cache.paths.size(), 4u);
}

// A Received list is kept without assessment: even with 401 entries nothing is logged, both counts
// stay 0 and it is never too large.
TEST_F(ClipboardCacheTest, ReceivedListsAreNeverAssessed) {
    const auto dir = folder_with_files(temp / "big", 400);
    SyncStatus status;
    EXPECT_EQ(cache_logging({dir.string()}, status, ClipboardSource::Received), "");
    EXPECT_TRUE(status.has_files);
    EXPECT_FALSE(status.too_large);
    EXPECT_EQ(status.entry_count, 0u);
    EXPECT_EQ(status.total_bytes, 0u);
}

TEST_F(ClipboardCacheTest, AnEmptySystemListKeepsOnlyABuiltPageList) {
    const auto file = write_file(temp / "a.txt", "abc").string();
    FakeClipboard clipboard;

    const auto page = cache({file}, ClipboardSource::Page);
    // The page list has not been built yet, so the empty system list replaces it.
    EXPECT_EQ(json_of(*sync_from_system_clipboard(locked, clipboard)), kEmptyStatus);  // not built yet

    cache({file}, ClipboardSource::Page);
    // Once built, the page list is kept when the system list is empty, and the status is the
    // page's own.
    ASSERT_TRUE(file_list_base64(locked));
    EXPECT_EQ(*sync_from_system_clipboard(locked, clipboard), page);
    EXPECT_EQ(locked.cache.source, ClipboardSource::Page);
}

TEST_F(ClipboardCacheTest, ABusyClipboardAnswersTheCacheAsItIs) {
    const auto file = write_file(temp / "a.txt", "abc").string();
    FakeClipboard clipboard;
    clipboard.offered.paths = {file};
    const SyncStatus synced = *sync_from_system_clipboard(locked, clipboard);
    EXPECT_EQ(locked.cache.source, ClipboardSource::System);

    clipboard.offered = {.busy = true, .paths = {}};
    SyncStatus busy = synced;
    busy.busy = true;
    // While the clipboard is busy the cache is untouched: the status is the cached one with busy
    // set, and the paths stay.
    EXPECT_EQ(*sync_from_system_clipboard(locked, clipboard), busy);
    EXPECT_EQ(locked.cache.paths, std::vector<std::string>{file});

    clipboard.offered = {.busy = false, .paths = {file}};
    EXPECT_EQ(*sync_from_system_clipboard(locked, clipboard), synced);
}

TEST_F(ClipboardCacheTest, ClearEmptiesEverything) {
    cache({write_file(temp / "a.txt", "abc").string()});
    clear_cache(locked);
    EXPECT_EQ(json_of(cached_sync_status(locked.cache)), kEmptyStatus);
    EXPECT_TRUE(locked.cache.paths.empty());
    EXPECT_TRUE(locked.cache.stamps.empty());
}

// The cache's calls from many windows at once, as the file pool runs them:
// each call's answer is whole (a list built for the paths it answers, a
// status of one list), and the last change made stands.
TEST_F(ClipboardCacheTest, CallsFromManyThreadsKeepTheCacheWhole) {
    // Four threads alternate between a one-file list and a folder of 3 entries. Each also builds
    // the list, reads contents and clears the cache every tenth round, so every call races the
    // others.
    const std::string one = write_file(temp / "one.txt", "1").string();
    const fs::path folder = folder_with_files(temp / "three", 2);
    const std::vector<std::vector<std::string>> lists = {{one}, {folder.string()}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const auto& list = lists[static_cast<std::size_t>((t + i) % 2)];
                auto status = cache_clipboard_paths(locked, list, ClipboardSource::Page);
                ASSERT_TRUE(status);
                EXPECT_TRUE(status->entry_count == 0 || status->entry_count == 1 || status->entry_count == 3)
                    << status->entry_count;
                if (auto listed = file_list_base64(locked)) {
                    // The decoded list is read as a 4-byte header followed by 592 bytes per entry,
                    // so (size - 4) / 592 is the record count: 1 for the file, 3 for the folder.
                    const std::size_t records = (base64::decode(*listed)->size() - 4) / 592;
                    EXPECT_TRUE(records == 1 || records == 3) << records;
                }
                (void)read_file_contents(locked, 0, kFileContentsSize, 0, 0, 0);
                if (i % 10 == 9) clear_cache(locked);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // After the threads join, one more cache and build of the folder must leave the entry count
    // and the built entries in agreement, at 3.
    ASSERT_TRUE(cache_clipboard_paths(locked, {folder.string()}, ClipboardSource::Page));
    ASSERT_TRUE(file_list_base64(locked));
    EXPECT_EQ(locked.cache.entry_count, 3u);
    EXPECT_EQ(locked.cache.entries.size(), 3u);
}

}  // namespace
}  // namespace mv::clipboard
