// The receive session over real temporary folders: begin, write, commit and
// abort, unsafe names, links, and the commit's clipboard attempts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "desktop_clipboard/cache_paths.hpp"
#include "desktop_clipboard/fake_clipboard.hpp"
#include "desktop_clipboard/file_descriptor_list.hpp"
#include "desktop_clipboard/receive_session.hpp"
#include "desktop_clipboard/test_files.hpp"
#include "support/base64.hpp"

namespace mv::clipboard {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::FakeClipboard;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// One item of a remote list; by default it is a file of size zero. The name is sent exactly as
// given, so tests can pass slashes, dots or drive prefixes.
struct RemoteItem {
    std::u16string name;
    bool is_dir = false;
    std::uint64_t size = 0;
};

// A remote list in Base64, with FD_FILESIZE set as remote senders do.
std::string remote_list(const std::vector<RemoteItem>& items) {
    // Each item becomes a descriptor record with attribute 0x10 for a folder or 0x80 for a file,
    // and a zero write time.
    std::vector<DescriptorRecord> records;
    for (const auto& item : items)
        records.push_back({item.name, item.is_dir ? 0x10u : 0x80u, 0, item.size});
    auto bytes = write_file_list(records);
    // Byte 4 + 592 * i is the first byte of record i's flags, after the 4-byte count.
    for (std::size_t i = 0; i < items.size(); ++i) bytes[4 + 592 * i] |= 0x40;
    return base64::encode(bytes);
}

class ReceiveSessionTest : public ::testing::Test {
protected:
    // The fixed time 1234 makes every begin pick the folder that folder() names. The sleep hook
    // records each pause instead of waiting, so retry timing is checked without delay.
    ReceiveSessionTest() {
        env.clipboard = &clipboard;
        env.cache = &cache;
        env.temp_root = [this] { return temp / "tmp"; };
        env.now_millis = [] { return std::uint64_t{1234}; };
        env.sleep = [this](milliseconds pause) { sleeps.push_back(pause); };
    }
    // Aborting on teardown removes any folder that a test left in an open session.
    ~ReceiveSessionTest() override { receive_abort(slot); }

    Result<std::vector<ReceivedFile>> begin(const std::vector<RemoteItem>& items) {
        return receive_begin(slot, env, remote_list(items));
    }
    Status write(std::int32_t index, std::uint64_t offset, std::string_view bytes) {
        return receive_write(slot, index, offset, base64::encode(bytes));
    }
    // The folder name is a fixed prefix plus the millisecond time. The default 1234 matches
    // env.now_millis, and later values are the names a begin takes when earlier ones are in use.
    fs::path folder(std::uint64_t millis = 1234) const {
        return temp / "tmp" / ("halvorsync-cliprdr-" + std::to_string(millis));
    }

    TempFolder temp;
    FakeClipboard clipboard;
    LockedClipboardCache cache;
    std::vector<milliseconds> sleeps;
    ReceiveEnvironment env;
    ReceiveSlot slot;
};

TEST_F(ReceiveSessionTest, BeginMakesAnEmptyTreeInAPrivateFolder) {
    // Items become backslash paths with the leading "/" dropped, and the JSON lists them in the
    // order given.
    auto files = begin({{u"/docs/a.txt", false, 5}, {u"docs", true}, {u"x.txt", false, 7}});
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(dump_compact(received_files_json(*files)),
              R"({"files":[{"index":0,"relativePath":"docs\\a.txt","size":5,"isDir":false},)"
              R"({"index":1,"relativePath":"docs","size":0,"isDir":true},)"
              R"({"index":2,"relativePath":"x.txt","size":7,"isDir":false}]})");
    // The session folder is private to its owner, and each file is created empty whatever size it
    // declares.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_directory(folder() / "docs"));
    EXPECT_EQ(fs::file_size(folder() / "docs" / "a.txt"), 0u);  // sizes are not applied
    EXPECT_EQ(fs::file_size(folder() / "x.txt"), 0u);
    ASSERT_TRUE(slot.session);
    // Roots are the distinct top-level names in the order first met: docs from the first item and
    // x.txt from the third.
    EXPECT_EQ(slot.session->roots, (std::vector<fs::path>{folder() / "docs", folder() / "x.txt"}));
}

TEST_F(ReceiveSessionTest, RootsDifferingInCaseAreTwoItems) {
    // Root names are compared case-sensitively, so Docs and docs are two roots, while Docs\c adds
    // none.
    ASSERT_TRUE(begin({{u"Docs\\a"}, {u"docs\\b"}, {u"Docs\\c"}}));
    EXPECT_EQ(slot.session->roots, (std::vector<fs::path>{folder() / "Docs", folder() / "docs"}));
}

TEST_F(ReceiveSessionTest, MalformedListsLeaveTheSessionAsItWas) {
    ASSERT_TRUE(begin({{u"keep.txt", false, 10}}));
    struct Case {
        std::string base64;
        std::string error;
    };
    // Each case fails at a different parse step. The truncated one declares 2 records but has 4 +
    // 596 = 600 bytes, where 4 + 2 * 592 = 1188 are needed. A list whose names are all empty or
    // blank counts as having no files.
    const Case cases[] = {
        {"!!!!", "base64 decode: Invalid symbol 33, offset 0."},
        {"AAA=", "empty file descriptor PDU"},
        {"AAAAAA==", "no files in descriptor PDU"},
        {base64::encode(std::string("\x02\0\0\0", 4) + std::string(596, '\0')),
         "truncated file descriptor PDU: have 600 need 1188"},
        {remote_list({{u""}, {u" "}}), "no files in descriptor PDU"},
    };
    // A failed parse leaves the current session untouched, so keep.txt is still open for writes.
    for (const auto& c : cases) EXPECT_EQ(receive_begin(slot, env, c.base64).error(), c.error);
    EXPECT_TRUE(write(0, 0, "still here"));
    EXPECT_EQ(read_file(folder() / "keep.txt"), "still here");
}

// Rejected names include any ".." sequence, even one inside a file name, a drive prefix with or
// without a backslash, and a bare root. The error shows the name with slashes turned into
// backslashes.
TEST_F(ReceiveSessionTest, UnsafeNamesFailTheBeginAndRemoveItsFolder) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"..\\x", "..\\x"},
        {u"ok\\..\\..\\x", "ok\\..\\..\\x"},
        {u"a..b.txt", "a..b.txt"},
        {u"C:\\x", "C:\\x"},
        {u"C:notes.txt", "C:notes.txt"},
        {u"/", "\\"},
        {u"/../../etc/passwd", "\\..\\..\\etc\\passwd"},
    };
    for (const auto& [name, shown] : cases) {
        // Each round opens a session first, to check that a rejected begin also ends the earlier
        // session.
        ASSERT_TRUE(begin({{u"earlier.txt"}}));
        auto files = begin({{u"fine.txt"}, {name}});
        EXPECT_EQ(files.error(), "unsafe relative path: " + shown);
        // Neither the rejected begin's folder nor the earlier session's folder of the same name
        // remains, and the empty tmp folder after the loop confirms it.
        EXPECT_FALSE(fs::exists(folder())) << shown;
        EXPECT_FALSE(slot.session) << shown;
    }
    EXPECT_TRUE(fs::is_empty(temp / "tmp"));
}

TEST_F(ReceiveSessionTest, ATakenFolderNameIsNeverReused) {
    // 1234 is a folder, 1235 a symlink to another folder and 1236 a file. The begin skips all
    // three, takes 1237 and writes nothing into any of them.
    fs::create_directories(folder(1234));
    fs::create_directory(temp / "elsewhere");
    fs::create_directory_symlink(temp / "elsewhere", folder(1235));
    write_file(folder(1236), "a file");
    ASSERT_TRUE(begin({{u"a.txt"}}));
    EXPECT_EQ(slot.session->temp_dir, folder(1237));
    EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(folder(1234)));
}

TEST_F(ReceiveSessionTest, ATreeThatCannotBeMadeEndsEverySession) {
    ASSERT_TRUE(begin({{u"first.txt"}}));
    // Removing the folder lets the next begin reuse its name, so the checks below see only what
    // that begin left.
    fs::remove_all(folder());  // the next begin makes the same name again
    auto files = begin({{u"a\\b"}, {u"a"}});  // "a" is made as a file first
    // The failed tree also ends the earlier session, so the next write finds no session.
    EXPECT_EQ(files.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(slot.session);
    EXPECT_FALSE(fs::exists(folder()));  // a failed begin leaves nothing behind
    EXPECT_EQ(write(0, 0, "x").error(), "no active clipboard receive session");
}

TEST_F(ReceiveSessionTest, WritesLandAtTheirOffsets) {
    // The third item declares the largest 64-bit size, so only the OS limits its offsets.
    ASSERT_TRUE(begin({{u"dir", true}, {u"dir\\f.bin", false, 104}, {u"huge.bin", false, ~std::uint64_t{0}}}));
    EXPECT_TRUE(write(1, 100, "tail"));
    EXPECT_TRUE(write(1, 2, "ab"));
    // Writes go straight to their offset: "ab" at 2 then "XY" at 3 leave "aXY" at bytes 2 to 4,
    // and "tail" at 100 sets the length to 104 with zeros in between.
    EXPECT_TRUE(write(1, 3, "XY"));  // overlaps
    EXPECT_TRUE(write(1, 0, ""));
    std::string expected(104, '\0');
    expected.replace(2, 3, "aXY");
    expected.replace(100, 4, "tail");
    EXPECT_EQ(read_file(folder() / "dir" / "f.bin"), expected);

    // Indices are checked against the list, folders take no contents, and payloads are Base64 with
    // surrounding whitespace trimmed.
    EXPECT_EQ(write(-1, 0, "x").error(), "invalid receive index -1");
    EXPECT_EQ(write(3, 0, "x").error(), "invalid receive index 3");
    EXPECT_EQ(write(0, 0, "x").error(), "cannot write directory contents");
    EXPECT_EQ(receive_write(slot, 1, 0, " Zm9v\n"), Status{});  // trimmed
    EXPECT_EQ(receive_write(slot, 1, 0, "Zm9v!A==").error(), "base64 decode: Invalid symbol 33, offset 4.");
    // 2^63 is past the largest file offset the OS takes, so the OS error comes back as the status
    // text.
    EXPECT_EQ(write(2, 0x8000'0000'0000'0000ull, "x").error(), "Invalid argument (os error 22)");
}

TEST_F(ReceiveSessionTest, WritesPastTheDeclaredSizeAreRefused) {
    ASSERT_TRUE(begin({{u"three.bin", false, 3}, {u"none.bin"}, {u"big.bin", false, 1u << 20}}));
    struct Case {
        std::int32_t index;
        std::uint64_t offset;
        std::string bytes;
        std::string error;  // empty: accepted
    };
    // A write is accepted only when offset + length stays within the declared size. So an empty
    // write at the end (offset 3 of 3) passes while one at 4 fails, and the all-ones offset plus
    // one byte is refused rather than wrapping to a small end.
    const Case cases[] = {
        {0, 0, "abc", ""},
        {0, 3, "", ""},
        {0, 1, "xyz", "write past declared size: offset 1 length 3 size 3"},
        {0, 4, "", "write past declared size: offset 4 length 0 size 3"},
        {0, 1ull << 40, "x", "write past declared size: offset 1099511627776 length 1 size 3"},
        {0, ~std::uint64_t{0}, "x", "write past declared size: offset 18446744073709551615 length 1 size 3"},
        {1, 0, "", ""},  // a file announced without a size takes no byte
        {1, 0, "x", "write past declared size: offset 0 length 1 size 0"},
        {2, (1u << 20) - 1, "z", ""},
        {2, 1u << 20, "z", "write past declared size: offset 1048576 length 1 size 1048576"},
    };
    for (const Case& c : cases) {
        const Status written = write(c.index, c.offset, c.bytes);
        EXPECT_EQ(written ? "" : written.error(), c.error) << c.index << " " << c.offset;
    }
    // Refused writes left every file as the accepted ones made it.
    ASSERT_EQ(fs::file_size(folder() / "three.bin"), 3u);
    // The accepted writes are what remain: "abc" fills three.bin, and one byte at 2^20 - 1 makes
    // big.bin exactly 2^20 bytes.
    EXPECT_EQ(read_file(folder() / "three.bin"), "abc");
    EXPECT_EQ(fs::file_size(folder() / "none.bin"), 0u);
    EXPECT_EQ(fs::file_size(folder() / "big.bin"), 1u << 20);
}

TEST_F(ReceiveSessionTest, RepeatedNamesFailTheBeginAndCreateNothing) {
    struct Case {
        std::vector<RemoteItem> items;
        std::string error;  // empty: accepted
    };
    // Paths are compared by their components, so a leading or doubled separator, a "." component
    // or a trailing separator names the same item. The error echoes the later spelling.
    const Case cases[] = {
        {{{u"a.txt"}, {u"b.txt"}, {u"a.txt"}}, "duplicate relative path: a.txt"},
        {{{u"docs", true}, {u"docs"}}, "duplicate relative path: docs"},
        {{{u"docs", true}, {u"docs", true}}, "duplicate relative path: docs"},
        {{{u"d\\a.txt"}, {u"/d/a.txt"}}, "duplicate relative path: \\d\\a.txt"},
        {{{u"d\\a.txt"}, {u"d\\\\a.txt"}}, "duplicate relative path: d\\\\a.txt"},
        {{{u"d\\a.txt"}, {u"d\\.\\a.txt"}}, "duplicate relative path: d\\.\\a.txt"},
        {{{u"d\\a.txt"}, {u"d\\a.txt\\"}}, "duplicate relative path: d\\a.txt\\"},
        // Told apart by the file system, so two items.
        {{{u"a.txt"}, {u"A.txt"}}, ""},
        {{{u"\u00e9.txt"}, {u"e\u0301.txt"}}, ""},
        {{{u"d", true}, {u"d\\a.txt"}}, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(begin({{u"earlier.txt"}}));
        auto files = begin(c.items);
        EXPECT_EQ(files ? "" : files.error(), c.error);
        // An accepted list is ended at once, so the next round starts with no session.
        if (c.error.empty()) {
            EXPECT_EQ(files ? files->size() : 0, c.items.size());
            receive_abort(slot);
            continue;
        }
        EXPECT_FALSE(slot.session) << c.error;
        // A rejected list creates nothing and also removes the earlier session's folder.
        EXPECT_TRUE(fs::is_empty(temp / "tmp")) << c.error;
    }
}

TEST_F(ReceiveSessionTest, WritesNeverFollowLinks) {
    ASSERT_TRUE(begin({{u"sub\\f.txt", false, 4}, {u"g.txt", false, 4}}));
    const auto outside = write_file(temp / "outside" / "f.txt", "untouched");
    // Replacing g.txt with a symlink makes the write fail with the OS's too-many-links error
    // instead of writing through the link.
    fs::remove(folder() / "g.txt");
    fs::create_symlink(outside, folder() / "g.txt");
    EXPECT_EQ(write(1, 0, "evil").error(), "Too many levels of symbolic links (os error 40)");
    fs::remove_all(folder() / "sub");
    // A symlinked parent folder fails the write too, and the file outside stays unchanged.
    fs::create_directory_symlink(temp / "outside", folder() / "sub");
    EXPECT_FALSE(write(0, 0, "evil"));
    EXPECT_EQ(read_file(outside), "untouched");
}

TEST_F(ReceiveSessionTest, CommitPlacesTheRootsCachesThemAndKeepsTheFolder) {
    ASSERT_TRUE(begin({{u"docs\\a.txt"}, {u"b.txt"}}));
    const std::vector<std::string> roots = {(folder() / "docs").string(), (folder() / "b.txt").string()};
    // Commit hands only the root paths to the clipboard, in one write. It then caches them as
    // Received without walking them, so entry_count is 0.
    auto status = receive_commit(slot, env);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(clipboard.writes, std::vector<std::vector<std::string>>{roots});
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(status->paths, roots);
    EXPECT_TRUE(status->has_files);
    EXPECT_EQ(status->entry_count, 0u);
    EXPECT_EQ(cache.cache.source, ClipboardSource::Received);
    EXPECT_EQ(cache.cache.paths, roots);

    // Commit ends the session, so later writes and commits fail, and abort no longer removes the
    // committed folder.
    EXPECT_EQ(write(0, 0, "x").error(), "no active clipboard receive session");
    EXPECT_EQ(receive_commit(slot, env).error(), "no active clipboard receive session");
    receive_abort(slot);
    EXPECT_TRUE(fs::is_regular_file(folder() / "docs" / "a.txt"));
}

TEST_F(ReceiveSessionTest, CommitTriesFiveTimesWithGrowingPauses) {
    struct Case {
        int failures;
        std::vector<milliseconds> pauses;
        std::string log;
    };
    // Failures fill the fake's queue of write results. After each failure the commit pauses 30 ms
    // plus 20 ms per earlier pause, for at most five writes and four pauses. Only when all five
    // fail does it log the last error and return it with the folder path.
    const Case cases[] = {
        {0, {}, ""},
        {2, {milliseconds(30), milliseconds(50)}, ""},
        {5,
         {milliseconds(30), milliseconds(50), milliseconds(70), milliseconds(90)},
         "[desktop_clipboard] receive_commit OpenClipboard/write failed: busy 4\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(begin({{u"a.txt"}}));
        const fs::path received = folder();
        sleeps.clear();
        clipboard.writes.clear();
        for (int i = 0; i < c.failures; ++i) clipboard.write_results.push_back(fail("busy " + std::to_string(i)));
        ::testing::internal::CaptureStderr();
        auto status = receive_commit(slot, env);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(sleeps, c.pauses);
        // The number of writes is failures + 1, capped at five; two failures give three writes and
        // pauses of 30 and 50.
        EXPECT_EQ(clipboard.writes.size(), static_cast<std::size_t>(std::min(c.failures + 1, 5)));
        EXPECT_FALSE(slot.session);
        // Every outcome ends the session but keeps the received files.
        EXPECT_TRUE(fs::is_regular_file(received / "a.txt"));
        if (c.failures < 5) {
            ASSERT_TRUE(status) << status.error();
            EXPECT_EQ(status->paths.size(), 1u);
        } else {
            // A clipboard that stays busy is never reported as set.
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error(),
                      "The clipboard could not be set: busy 4. The received files are in " + received.string() + ".");
        }
        fs::remove_all(received);
    }
}

TEST_F(ReceiveSessionTest, AListThatWaitsIsAnsweredAsNotSetWithWhyAndLeavesTheCache) {
    const struct {
        platform::ClipboardWrite write;
        std::string why;
    } cases[] = {
        {platform::ClipboardWrite::WaitsForFocus,
         "The desktop did not take the clipboard: no client window has focus, and the desktop takes one only from "
         "the window in focus."},
        {platform::ClipboardWrite::WaitsForInput,
         "The desktop did not take the clipboard although a client window has focus: it takes a new one only "
         "after a click or key press newer than the input behind the clipboard it took last."},
    };
    // A result saying the desktop waits is not retried. The commit reports why, gives the folder
    // path, and leaves the cache holding the earlier Page paths.
    for (const auto& c : cases) {
        ASSERT_TRUE(begin({{u"a.txt"}}));
        const fs::path received = folder();
        ASSERT_TRUE(cache_clipboard_paths(cache, {(received / "a.txt").string()}, ClipboardSource::Page)->has_files);
        clipboard.writes.clear();
        clipboard.write_results.push_back(c.write);
        auto status = receive_commit(slot, env);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), c.why + " The received files are in " + received.string() +
                                      ". They go on the clipboard at the next click, key press or focus in a client "
                                      "window within 2 minutes, unless another program sets the clipboard first.");
        EXPECT_EQ(clipboard.writes.size(), 1u);  // a list that waits is not written again
        EXPECT_TRUE(sleeps.empty());
        EXPECT_EQ(cache.cache.source, ClipboardSource::Page);
        EXPECT_FALSE(slot.session);
        EXPECT_TRUE(fs::is_regular_file(received / "a.txt"));
        fs::remove_all(received);
    }
}

// A clipboard whose write waits until the test lets it go, as the desktop's
// does while the UI thread is busy (or gives up, so that a fault fails
// rather than hangs).
class WaitingClipboard : public platform::SystemClipboard {
public:
    // entered is fulfilled when write_files starts, so the test knows the commit is inside the
    // clipboard call.
    std::promise<void> entered;
    std::promise<void> let_go;
    bool let_go_in_time = false;

    platform::ClipboardFileList read_files() override { return {}; }
    Result<platform::ClipboardWrite> write_files(const std::vector<std::string>&) override {
        entered.set_value();
        // Waits at most ten seconds for let_go and records whether it came; the result is Placed
        // either way.
        let_go_in_time = let_go.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return platform::ClipboardWrite::Placed;
    }
};

TEST_F(ReceiveSessionTest, ACommitThatWaitsForTheClipboardHoldsNoOtherCall) {
    ASSERT_TRUE(begin({{u"a.txt"}}));
    const fs::path committed = folder();
    WaitingClipboard waiting;
    ReceiveEnvironment waiting_env = env;
    waiting_env.clipboard = &waiting;
    auto entered = waiting.entered.get_future();
    // The commit runs on its own thread and blocks inside write_files.
    std::thread commit([&] { EXPECT_TRUE(receive_commit(slot, waiting_env)); });
    entered.wait();

    // While the commit waits: the next transfer begins, writes and ends.
    const fs::path next = folder(1235);  // the committed folder keeps its name
    // A new begin succeeds while the commit is inside the clipboard call, so the commit has
    // already released the slot. The new session takes 1235 because 1234 still exists.
    EXPECT_TRUE(begin({{u"b.txt", false, 4}}));
    EXPECT_TRUE(write(0, 0, "next"));
    EXPECT_EQ(read_file(next / "b.txt"), "next");
    receive_abort(slot);
    // Letting go only after the abort shows that the next session ran entirely within the wait.
    waiting.let_go.set_value();
    commit.join();

    EXPECT_TRUE(waiting.let_go_in_time);
    EXPECT_TRUE(fs::is_regular_file(committed / "a.txt"));
    // The abort removed only the next session's folder; the committed folder stays.
    EXPECT_FALSE(fs::exists(next));
    fs::remove_all(committed);
}

TEST_F(ReceiveSessionTest, AbortRemovesTheFolder) {
    // Abort with no session does nothing.
    receive_abort(slot);  // nothing to end
    ASSERT_TRUE(begin({{u"a\\b\\c.txt", false, 4}}));
    ASSERT_TRUE(write(0, 0, "data"));
    receive_abort(slot);
    // Abort removes the nested folders and the written data, and clears the slot.
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(slot.session);
}

}  // namespace
}  // namespace mv::clipboard
