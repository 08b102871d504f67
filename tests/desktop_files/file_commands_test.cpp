/*
 * Drives the desktop file commands through the command table, the same way the bridge calls them.
 * Opening a path registers a handle of the form df followed by digits, and the answer carries the
 * file's name, size, time and resolved path. Chunk reads look the handle up, re-resolve its path
 * at every read, refuse anything that is not a regular file, cap their length, and keep only a
 * bounded set of files open. Releasing handles, or ending the document that owns them, drops them.
 * Each route's pool, share and ordering key are checked too, and argument errors are reported
 * before any handler work.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "desktop_files/file_commands.hpp"
#include "support/base64.hpp"
#include "test_support.hpp"

namespace mv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class FileCommands : public DesktopFilesTest {
protected:
    // Opens a file by path and returns its handle.
    std::string open(const fs::path& path) {
        // Returns an empty handle on failure, so a caller's later reads fail as an unknown handle
        // instead of throwing.
        auto answer = call("desktop_open_file", {{"path", path.string()}});
        EXPECT_TRUE(answer.has_value()) << answer.error();
        return answer ? std::get<OrderedJson>(*answer)["handle"].get<std::string>() : std::string();
    }
    std::string chunk(const std::string& handle, std::uint64_t offset, std::uint64_t length) {
        return call_text("desktop_read_file_chunk", {{"handle", handle}, {"offset", offset}, {"length", length}});
    }
};

TEST_F(FileCommands, OpenFileAnswersTheEntryInKeyOrder) {
    write_file(at("report.txt"), "0123456789");
    // Pins the modification time so that the modifiedTime field can be compared exactly.
    fs::last_write_time(at("report.txt"), fs::file_time_type::clock::from_sys(
                                              std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    // Surrounding blanks, tabs and newlines are trimmed from the path; the answered path below is
    // the trimmed one.
    auto answer = call("desktop_open_file", {{"path", " \t" + at("report.txt").string() + "\n "}});
    ASSERT_TRUE(answer) << answer.error();
    const std::string handle = std::get<OrderedJson>(*answer)["handle"];
    EXPECT_THAT(handle, ::testing::MatchesRegex("df[0-9]+"));
    // The answer is ordered JSON, so the compact dump also fixes the key order: handle, name,
    // size, modifiedTime, path.
    EXPECT_EQ(dump_compact(*answer), "{\"handle\":\"" + handle +
                                         "\",\"name\":\"report.txt\",\"size\":10,\"modifiedTime\":1700000000,"
                                         "\"path\":\"" + at("report.txt").string() + "\"}");
}

struct OpenErrorCase {
    std::string name;
    std::string path;  // "@" is replaced by the test folder
    std::string error;
};

TEST_F(FileCommands, OpenFileErrors) {
    fs::create_directory(at("folder"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    const std::vector<OpenErrorCase> cases = {
        {"empty", "", "Path is required"},
        {"blanks", "   ", "Path is required"},
        {"line feed", "\n", "Path is required"},
        {"NUL", std::string("@/a\0b", 5), "Invalid path"},
        {"folder", "@/folder", "Not a file"},
        {"missing", "@/missing.txt", "No such file or directory (os error 2)"},
        {"dangling link", "@/dangling", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        // Only the first "@" is replaced with the test folder.
        if (auto at_sign = path.find('@'); at_sign != std::string::npos) path.replace(at_sign, 1, dir_.string());
        EXPECT_EQ(call_text("desktop_open_file", {{"path", path}}), "error: " + c.error) << c.name;
    }
    // None of the failed opens registered a handle.
    EXPECT_EQ(files_.size(), 0u);
}

// The answered path and name come from the resolved target, not from the path that passes through
// the link.
TEST_F(FileCommands, OpenFileThroughALinkRegistersTheTarget) {
    fs::create_directory(at("real"));
    write_file(at("real/target.bin"), "x");
    fs::create_symlink(at("real"), at("alias"));
    auto answer = call("desktop_open_file", {{"path", at("alias/target.bin").string()}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(std::get<OrderedJson>(*answer)["path"], at("real/target.bin").string());
    EXPECT_EQ(std::get<OrderedJson>(*answer)["name"], "target.bin");
}

TEST_F(FileCommands, ChunkReads) {
    write_file(at("ten.bin"), "0123456789");
    const std::string handle = open(at("ten.bin"));
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        std::string bytes;
    };
    // Reads past the end give empty bytes, not an error, even at 2^40. A length running past the
    // end is cut at the end, so 8+100 yields two bytes.
    const std::vector<Case> cases = {
        {0, 10, "0123456789"}, {0, 4, "0123"},  {8, 100, "89"}, {10, 5, ""},
        {11, 5, ""},           {3, 0, ""},      {1ull << 40, 5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chunk(handle, c.offset, c.length), "\"" + base64::encode(c.bytes) + "\"")
            << c.offset << "+" << c.length;
    }
    // The same read compared against a fixed literal rather than base64::encode, so the encoder
    // and the expectation cannot drift together.
    EXPECT_EQ(chunk(handle, 8, 100), "\"ODk=\"");
}

TEST_F(FileCommands, ChunkReadAsBytesMatchesTheBase64Answer) {
    // The file holds a NUL and a 0xff byte; the bytes-form read must return them raw.
    write_file(at("ten.bin"), std::string("01\0\xff" "456789", 10));
    const std::string handle = open(at("ten.bin"));
    auto bytes = desktop_files::read_file_chunk_bytes(files_, handle, 2, 5);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string("\0\xff" "456", 5));
    // The JSON route and the bytes function agree on the same range.
    EXPECT_EQ(chunk(handle, 2, 5), "\"" + base64::encode(*bytes) + "\"");
    EXPECT_EQ(desktop_files::read_file_chunk_bytes(files_, handle, 10, 5).value().size(), 0u);
    // An unregistered handle fails in the bytes function with the same text as the route.
    EXPECT_EQ(desktop_files::read_file_chunk_bytes(files_, "df0", 0, 1).error(), "Unknown file handle");
}

TEST_F(FileCommands, ChunkReadIsCappedAtOneMebibyte) {
    write_file(at("big.bin"), std::string(3 * 1024 * 1024, 'a'));
    const std::string handle = open(at("big.bin"));
    // The 3 MiB file is larger than the cap, and the requested 5,000,000 bytes exceed it as well.
    auto answer = call("desktop_read_file_chunk", {{"handle", handle}, {"offset", 0}, {"length", 5000000}});
    ASSERT_TRUE(answer) << answer.error();
    // A bytes answer: one mebibyte, which the page receives as 1,398,104
    // Base64 characters.
    ASSERT_TRUE(std::holds_alternative<RawBytes>(*answer));
    // Cut to exactly 1048576 bytes, and answered as raw bytes rather than JSON.
    EXPECT_EQ(std::get<RawBytes>(*answer).bytes.size(), 1048576u);
    // Base64 turns 1048576 bytes into ceil(1048576 / 3) * 4 = 349526 * 4 = 1398104 characters,
    // plus the two quotes of a JSON string.
    EXPECT_EQ(dump_compact(*answer).size(), 1398104u + 2);
}

// Lends a room for bytes answers, as the bridge does, and keeps the answer.
class RoomResponder : public shell::Responder {
public:
    void answer(const Answer& a) override { answers.push_back(a); }
    std::span<std::uint8_t> bytes_room(std::size_t capacity) override {
        // The extra 16 bytes of 0xee filling show that only the first count bytes of the room are
        // meaningful.
        room.assign(capacity + 16, 0xee);
        // The span points into room, so room must outlive the answer that refers to it; the pair
        // returned below keeps the responder alive.
        return room;
    }
    std::vector<std::uint8_t> room;
    std::vector<Answer> answers;
};

TEST_F(FileCommands, ChunkReadWritesIntoTheRoomTheCarrierLends) {
    write_file(at("ten.bin"), "0123456789");
    const std::string handle = open(at("ten.bin"));
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        std::string bytes;
        bool room;
    };
    // The route's answer, with the room it was lent.
    auto run_with_room = [this](const Json& args) {
        auto responder = std::make_shared<RoomResponder>();
        shell::CommandCall call{"main", "desktop_read_file_chunk", args, responder};
        return std::pair{table_.find("desktop_read_file_chunk")->run(call), responder};
    };
    // A room is asked for whenever the length is nonzero, even at the end of the file, where count
    // is 0. Only a zero length skips the room.
    const std::vector<Case> cases = {
        {0, 10, "0123456789", true}, {8, 100, "89", true}, {10, 5, "", true},
        {0, 0, "", false},  // nothing to read: no room is asked for
    };
    for (const auto& c : cases) {
        auto [answer, responder] =
            run_with_room(Json{{"handle", handle}, {"offset", c.offset}, {"length", c.length}});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(responder->room.empty(), !c.room) << c.offset;
        if (c.room) {
            const auto* lent = std::get_if<RoomBytes>(&*answer);
            ASSERT_TRUE(lent) << dump_compact(*answer);
            // The room holds the bytes themselves, and the answer carries only how many were
            // written.
            EXPECT_EQ(std::string(responder->room.begin(), responder->room.begin() + lent->count), c.bytes);
        } else {
            EXPECT_FALSE(std::holds_alternative<RoomBytes>(*answer));
        }
    }
    // An unknown handle still fails with the same text when a room-lending responder is present.
    auto [answer, responder] = run_with_room(Json{{"handle", "df0"}, {"offset", 0}, {"length", 4}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Unknown file handle");
}

// A read follows the handle's path as it stands at each read: a file put
// in its place, or a link swapped in, is read anew; a removed one fails.
TEST_F(FileCommands, AReadFollowsThePathAsItStandsNow) {
    write_file(at("big.bin"), "first");
    const std::string handle = open(at("big.bin"));
    EXPECT_EQ(chunk(handle, 0, 5), "\"" + base64::encode("first") + "\"");
    write_file(at("other"), "other");
    // Renaming a new file over the path: the handle reads the replacement.
    fs::rename(at("other"), at("big.bin"));
    EXPECT_EQ(chunk(handle, 0, 5), "\"" + base64::encode("other") + "\"");
    write_file(at("target"), "target");
    fs::remove(at("big.bin"));
    // The path becomes a link to another file, and the read follows it.
    fs::create_symlink(at("target"), at("big.bin"));
    EXPECT_EQ(chunk(handle, 0, 6), "\"" + base64::encode("target") + "\"");
    fs::remove(at("big.bin"));
    // With nothing left at the path, the read fails with the operating system's error.
    EXPECT_THAT(chunk(handle, 0, 5), StartsWith("error: No such file or directory"));
}

// No file command is answered on the UI thread: each runs on the file pool.
// Only the calls of one handle, or the folder work on one path text, keep an
// order among themselves; closes wait in no document's share of the pool.
TEST_F(FileCommands, EveryRouteWorksOnTheFilePool) {
    enum class Order { ByHandle, ByPath, None };
    struct Case {
        const char* name;
        Order order;
        FileShare share;
    };
    const auto counted = FileShare::Counted;
    const auto close = FileShare::Close;
    // Reads and download writes are ordered per handle; folder routes are ordered per path text;
    // opening, picking and saving are not ordered. Release, finish and abort use the close share.
    const std::vector<Case> cases = {
        {"desktop_open_file", Order::None, counted},        {"desktop_open_paths", Order::None, counted},
        {"desktop_read_file_chunk", Order::ByHandle, counted}, {"desktop_release_file_handles", Order::None, close},
        {"desktop_list_directory", Order::ByPath, counted}, {"desktop_walk_paths", Order::ByPath, counted},
        {"desktop_mkdir_p", Order::ByPath, counted},        {"desktop_download_begin", Order::None, counted},
        {"desktop_download_write", Order::ByHandle, counted}, {"desktop_download_finish", Order::ByHandle, close},
        {"desktop_download_abort", Order::ByHandle, close}, {"desktop_pick_files", Order::None, counted},
        {"desktop_pick_folder", Order::None, counted},      {"desktop_save_download", Order::None, counted},
    };
    for (const auto& c : cases) {
        const CommandRoute* route = table_.find(c.name);
        ASSERT_NE(route, nullptr) << c.name;
        EXPECT_EQ(route->kind, CommandKind::Files) << c.name;
        EXPECT_EQ(route->share, c.share) << c.name;
        ASSERT_TRUE(route->order) << c.name;
        // The arguments carry both a handle and a path, so each route's order function must pick
        // the key it orders by. No responder is needed, because the route is never run.
        shell::CommandCall call{"main", c.name, Json{{"handle", "df1"}, {"path", "/srv/a"}}, nullptr};
        const std::optional<std::string> key = route->order(call);
        const std::optional<std::string> expected = c.order == Order::ByHandle ? std::optional<std::string>("df1")
                                                    : c.order == Order::ByPath ? std::optional<std::string>("/srv/a")
                                                                               : std::nullopt;
        EXPECT_EQ(key, expected) << c.name;
    }
}

// What a document registered goes when it ends; another's stays.
TEST_F(FileCommands, TheHandlesOfAnEndedDocumentGo) {
    write_file(at("f.txt"), "abc");
    // The third argument is the document the call comes from, and the handle is registered as
    // owned by it.
    auto gone = call("desktop_open_file", {{"path", at("f.txt").string()}}, "left");
    auto kept = call("desktop_open_file", {{"path", at("f.txt").string()}}, "staying");
    ASSERT_TRUE(gone && kept);
    const std::string gone_handle = std::get<OrderedJson>(*gone)["handle"];
    const std::string kept_handle = std::get<OrderedJson>(*kept)["handle"];
    EXPECT_EQ(chunk(gone_handle, 0, 3), "\"" + base64::encode("abc") + "\"");
    // Only the one read so far has kept a file open.
    EXPECT_EQ(files_.kept_open(), 1u);
    // Ending "left" closes its kept file as well as dropping its handle.
    files_.remove_owned_by("left");
    EXPECT_EQ(files_.kept_open(), 0u);
    EXPECT_EQ(chunk(gone_handle, 0, 3), "error: Unknown file handle");
    EXPECT_EQ(chunk(kept_handle, 0, 3), "\"" + base64::encode("abc") + "\"");
    // The other document's handle is the only one still registered.
    EXPECT_EQ(files_.size(), 1u);
}

TEST_F(FileCommands, ChunkReadErrors) {
    write_file(at("f.txt"), "abc");
    const std::string handle = open(at("f.txt"));
    // Unlike paths, handles are not trimmed: a single blank makes them unknown.
    EXPECT_EQ(chunk(" " + handle, 0, 1), "error: Unknown file handle");
    EXPECT_EQ(chunk(handle + " ", 0, 0), "error: Unknown file handle");
    // The handle is checked even when there is nothing to read.
    EXPECT_EQ(chunk("df0", 0, 0), "error: Unknown file handle");
    // Above the signed 64-bit maximum: refused, never wrapped.
    EXPECT_EQ(chunk(handle, 9223372036854775808ull, 1), "error: Invalid argument (os error 22)");
    // 2^64 - 1 is refused as well.
    EXPECT_EQ(chunk(handle, 18446744073709551615ull, 1), "error: Invalid argument (os error 22)");
    fs::remove(at("f.txt"));
    // A zero-length read still fails once the file is gone, so the file is checked before any
    // length shortcut.
    EXPECT_EQ(chunk(handle, 0, 0), "error: No such file or directory (os error 2)");
}

TEST_F(FileCommands, ChunkReadSeesTheFileAsItIsNow) {
    write_file(at("grow.txt"), "ab");
    const std::string handle = open(at("grow.txt"));
    write_file(at("grow.txt"), "abcdef");
    // The size at open does not limit later reads; the file's current length does.
    EXPECT_EQ(chunk(handle, 0, 100), "\"" + base64::encode("abcdef") + "\"");
}

TEST_F(FileCommands, ChunkReadOfAFileReplacedByAFifoDoesNotHang) {
    write_file(at("pipe"), "x");
    const std::string handle = open(at("pipe"));
    fs::remove(at("pipe"));
    make_fifo(at("pipe"));
    // A FIFO at the path is refused as not a file instead of being opened, which could block.
    EXPECT_EQ(chunk(handle, 0, 10), "error: Not a file");
}

// A read keeps the file it opened; later reads still follow the path, as a
// fresh open by path would: a replaced file is read anew, a removed or
// non-regular one fails.
TEST_F(FileCommands, ChunkReadAfterAnEarlierReadFollowsThePath) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"rewritten in place", [](const fs::path& p) { write_file(p, "abcdef"); },
         "\"" + base64::encode("abcdef") + "\""},
        {"renamed over", [&](const fs::path& p) { write_file(at("new"), "other"); fs::rename(at("new"), p); },
         "\"" + base64::encode("other") + "\""},
        {"removed", [](const fs::path& p) { fs::remove(p); }, "error: No such file or directory (os error 2)"},
        {"folder now", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); }, "error: Not a file"},
        {"FIFO now", [](const fs::path& p) { fs::remove(p); make_fifo(p); }, "error: Not a file"},
    };
    for (const auto& c : cases) {
        const fs::path file = at("kept");
        // An earlier case may have left a folder at this path, which remove would not clear.
        fs::remove_all(file);
        write_file(file, "ab");
        const std::string handle = open(file);
        // This first read opens the file and keeps it; the change below happens while it is held.
        EXPECT_EQ(chunk(handle, 0, 100), "\"" + base64::encode("ab") + "\"") << c.name;
        c.change(file);
        EXPECT_EQ(chunk(handle, 0, 100), c.answer) << c.name;
    }
}

TEST_F(FileCommands, ChunkReadsKeepAFewFilesOpenAtMost) {
    // Four more handles than may be kept open, so reading them all must close some.
    const std::size_t count = DesktopFileStore::kMaxKeptOpen + 4;
    std::vector<std::string> handles;
    for (std::size_t i = 0; i < count; ++i) {
        write_file(at("f" + std::to_string(i)), "file " + std::to_string(i));
        handles.push_back(open(at("f" + std::to_string(i))));
    }
    // Twice round, so that files closed to make room are opened again.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(chunk(handles[i], 0, 100), "\"" + base64::encode("file " + std::to_string(i)) + "\"");
    }
    // After every file has been read twice, the kept set is at its cap and no larger.
    EXPECT_EQ(files_.kept_open(), DesktopFileStore::kMaxKeptOpen);
    // The release route answers null, and releasing also closes the kept files.
    EXPECT_EQ(call_text("desktop_release_file_handles", {{"handles", handles}}), "null");
    EXPECT_EQ(files_.kept_open(), 0u);
}

TEST_F(FileCommands, OpenFileRefusesAFifo) {
    make_fifo(at("pipe"));
    EXPECT_EQ(call_text("desktop_open_file", {{"path", at("pipe").string()}}), "error: Not a file");
}

TEST_F(FileCommands, ReleaseForgetsHandlesAndIgnoresUnknownOnes) {
    write_file(at("f.txt"), "abc");
    const std::string handle = open(at("f.txt"));
    EXPECT_EQ(call_text("desktop_release_file_handles", {{"handles", {handle}}}), "null");
    EXPECT_EQ(chunk(handle, 0, 1), "error: Unknown file handle");
    // A handle already released, an unknown text and an empty string are all ignored without
    // error.
    EXPECT_EQ(call_text("desktop_release_file_handles", {{"handles", {handle, "nope", ""}}}), "null");
}

TEST_F(FileCommands, OpenPathsSkipsBlanksAndLogsFailures) {
    write_file(at("f.txt"), "abc");
    ::testing::internal::CaptureStderr();
    // The two blank entries are skipped without a log line, the missing path is logged and
    // skipped, and the padded duplicate of f.txt opens again after trimming.
    auto answer = call("desktop_open_paths", {{"paths", {"", "   ", at("missing").string(), at("f.txt").string(),
                                                         " " + at("f.txt").string()}}});
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(std::get<OrderedJson>(*answer).size(), 2u);
    // The same file opened twice gets two distinct handles with the same path.
    EXPECT_NE(std::get<OrderedJson>(*answer)[0]["handle"], std::get<OrderedJson>(*answer)[1]["handle"]);
    EXPECT_EQ(std::get<OrderedJson>(*answer)[0]["path"], std::get<OrderedJson>(*answer)[1]["path"]);
    // Exactly one log line: the one for the missing path.
    EXPECT_EQ(log, "[desktop_files] open path skip: No such file or directory (os error 2)\n");
    EXPECT_EQ(call_text("desktop_open_paths", {{"paths", Json::array()}}), "[]");
}

TEST_F(FileCommands, NamesThatAreNotUtf8) {
    const fs::path odd = dir_ / std::string("bad\xff.txt");
    write_file(odd, "1");
    auto answer = call("desktop_open_file", {{"path", odd.string()}});
    ASSERT_TRUE(answer) << answer.error();
    // A name whose bytes are not UTF-8 is answered as empty, while the path shows U+FFFD (EF BF BD
    // in UTF-8) in place of the bad byte.
    EXPECT_EQ(std::get<OrderedJson>(*answer)["name"], "");
    EXPECT_EQ(std::get<OrderedJson>(*answer)["path"], dir_.string() + "/bad\xEF\xBF\xBD.txt");
}

TEST_F(FileCommands, ArgumentErrorsComeFirst) {
    // Handle "x" is unknown, yet the missing length is reported first: argument checks run before
    // the handler.
    EXPECT_EQ(call_text("desktop_read_file_chunk", {{"handle", "x"}, {"offset", 0}}),
              "error: invalid args `length` for command `desktop_read_file_chunk`: "
              "command desktop_read_file_chunk missing required key length");
    EXPECT_THAT(call_text("desktop_read_file_chunk", Json::object()), HasSubstr("`handle`"));
    // A negative offset is refused while the arguments are read.
    EXPECT_THAT(call_text("desktop_read_file_chunk", {{"handle", "x"}, {"offset", -1}, {"length", 1}}),
                StartsWith("error: invalid args `offset`"));
    // A length of 2^32 is refused, so accepted lengths lie below it.
    EXPECT_THAT(call_text("desktop_read_file_chunk", {{"handle", "x"}, {"offset", 0}, {"length", 4294967296}}),
                StartsWith("error: invalid args `length`"));
    // A length written as 1.0 is refused, even though its value is whole.
    EXPECT_THAT(call_text("desktop_read_file_chunk", {{"handle", "x"}, {"offset", 0}, {"length", 1.0}}),
                StartsWith("error: invalid args `length`"));
    EXPECT_THAT(call_text("desktop_open_file", Json::object()), StartsWith("error: invalid args `path`"));
}

}  // namespace
}  // namespace mv::testing
