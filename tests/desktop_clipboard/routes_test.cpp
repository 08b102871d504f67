// The ten commands through the command table, as the dispatcher runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "desktop_clipboard/fake_clipboard.hpp"
#include "desktop_clipboard/file_descriptor_list.hpp"
#include "desktop_clipboard/routes.hpp"
#include "desktop_clipboard/test_files.hpp"
#include "platform/env_guard.hpp"
#include "support/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using testing::FakeClipboard;
using testing::TempFolder;
using testing::write_file;

// The ten command names the route-kind test walks through; each must be registered by
// add_clipboard_routes, or the ASSERT_NE there fails and prints the missing name.
const char* const kCommands[] = {
    "desktop_clipboard_sync",          "desktop_clipboard_sync_paths",    "desktop_clipboard_clear",
    "desktop_clipboard_format_names",  "desktop_clipboard_format_data",   "desktop_clipboard_file_contents",
    "desktop_clipboard_receive_begin", "desktop_clipboard_receive_write", "desktop_clipboard_receive_commit",
    "desktop_clipboard_receive_abort",
};

// Members are built in declaration order (env_guard, temp, clipboard, table), so the temporary
// folder exists before the constructor points TMPDIR at it and before the routes are added.
class ClipboardRoutesTest : public ::testing::Test {
protected:
    // env_guard remembers TMPDIR before env_set changes it, so the change lasts only as long as
    // the fixture; receive sessions then create their folders inside temp, which the receive test
    // checks.
    ClipboardRoutesTest() : env_guard({"TMPDIR"}) {
        platform::env_set("TMPDIR", temp.path().string());
        add_clipboard_routes(table, clipboard);
        // The answers are discarded; only the side effects matter. Each test starts with nothing
        // cached and no receive session, whatever the routes held before.
        run("desktop_clipboard_clear");
        run("desktop_clipboard_receive_abort");
    }
    // Runs before any member is destroyed, so the routes can still reach clipboard and table; the
    // members are then destroyed in reverse order, so TMPDIR is restored last.
    ~ClipboardRoutesTest() override {
        run("desktop_clipboard_receive_abort");
        run("desktop_clipboard_clear");
    }

    // The answer as compact JSON, or "error: <text>".
    std::string run(const std::string& name, Json args = Json::object()) {
        // The route is looked up on every call; an unregistered name returns "no route" instead of
        // dereferencing null, so it shows up as a mismatched string.
        const CommandRoute* route = table.find(name);
        if (route == nullptr) return "no route";
        // When args is omitted, the payload is an empty JSON object, which is what the commands
        // without arguments receive.
        shell::CommandCall call{"main", name, Payload(std::move(args)), nullptr};
        Answer answer = route->run(call);
        // A successful answer is dumped without spaces, and a failure gets the "error: " prefix,
        // so tests can compare plain strings.
        return answer ? dump_compact(*answer) : "error: " + answer.error();
    }

    testing::EnvGuard env_guard;
    TempFolder temp;
    // Tests set what it offers before a sync and read back the paths the routes wrote to it.
    FakeClipboard clipboard;
    CommandTable table;
};

// Only the constant format names stay on the UI thread. The cache's
// commands run on the file pool, each waiting for no other call; the
// receive session's keep the window's order.
TEST_F(ClipboardRoutesTest, OnlyTheFormatNamesRunOnTheUiThread) {
    for (const char* name : kCommands) {
        const CommandRoute* route = table.find(name);
        ASSERT_NE(route, nullptr) << name;
        const std::string_view command(name);
        // Each name is sorted into one of three groups: the single UI command, the four receive_
        // commands, and the five cache commands.
        if (command == "desktop_clipboard_format_names") {
            EXPECT_EQ(route->kind, CommandKind::Ui) << name;
        } else if (command.starts_with("desktop_clipboard_receive_")) {
            EXPECT_EQ(route->kind, CommandKind::Blocking) << name;
        } else {
            EXPECT_EQ(route->kind, CommandKind::Files) << name;
            ASSERT_TRUE(route->order) << name;
            // The order function is given a call with empty arguments from "main"; every cache
            // command must return nullopt for it.
            EXPECT_EQ(route->order(shell::CommandCall{"main", name, Payload(Json::object()), nullptr}), std::nullopt)
                << name;
        }
    }
}

TEST_F(ClipboardRoutesTest, FormatNamesKeepTheirKeyOrder) {
    // The keys are expected in insertion order, not sorted order; a dump that sorted its keys
    // would put fileContentsFormatId first and fail.
    EXPECT_EQ(run("desktop_clipboard_format_names"),
              R"({"fileDescriptorFormatId":49334,"fileDescriptorFormatName":"FileGroupDescriptorW",)"
              R"("fileContentsFormatId":49267,"fileContentsFormatName":"FileContents"})");
}

TEST_F(ClipboardRoutesTest, ArgumentsAreReadInOrderBeforeAnythingRuns) {
    // dwFlags is present but listIndex is missing: the error names only listIndex, so reading
    // stops at the first key that is missing.
    EXPECT_EQ(run("desktop_clipboard_file_contents", {{"dwFlags", 1}}),
              "error: invalid args `listIndex` for command `desktop_clipboard_file_contents`: "
              "command desktop_clipboard_file_contents missing required key listIndex");
    // All keys except cbRequested are given, so the error moves on to cbRequested. rfind(..., 0)
    // == 0 checks only the start of the text.
    EXPECT_EQ(run("desktop_clipboard_file_contents",
                  {{"listIndex", 0}, {"dwFlags", 1}, {"nPositionLow", 0}, {"nPositionHigh", 0}})
                  .rfind("error: invalid args `cbRequested`", 0),
              0u);
    // offset -1 is refused while listIndex is valid, and the error names offset, not the "!" data
    // that comes after it.
    EXPECT_EQ(run("desktop_clipboard_receive_write", {{"listIndex", 0}, {"offset", -1}, {"dataBase64", "!"}})
                  .rfind("error: invalid args `offset`", 0),
              0u);
    EXPECT_EQ(run("desktop_clipboard_sync_paths", {{"paths", {"a", 1}}}).rfind("error: invalid args `paths`", 0),
              0u);
    // With no arguments at all, the begin command's first required key is formatDataBase64.
    EXPECT_EQ(run("desktop_clipboard_receive_begin").rfind("error: invalid args `formatDataBase64`", 0), 0u);
}

TEST_F(ClipboardRoutesTest, OfferingLocalFiles) {
    // "hello" is 5 bytes, which is the totalBytes expected below.
    const auto file = write_file(temp / "offer" / "a.txt", "hello");
    clipboard.offered.paths = {file.string()};
    const std::string synced = run("desktop_clipboard_sync");
    EXPECT_EQ(synced.rfind(R"({"hasFiles":true,"signature":")", 0), 0u) << synced;
    // Only the tail after the signature is pinned; the signature value itself is not checked.
    EXPECT_NE(synced.find(R"("busy":false,"tooLarge":false,"entryCount":1,"totalBytes":5})"), std::string::npos);

    // Syncing the same path explicitly must give exactly the same text, including the signature.
    EXPECT_EQ(run("desktop_clipboard_sync_paths", {{"paths", {file.string()}}}), synced);  // same answer
    const std::string list = run("desktop_clipboard_format_data");
    // 596 bytes encode to 4 × ceil(596 / 3) = 4 × 199 = 796 Base64 characters, plus two quote
    // characters because the answer is a JSON string.
    ASSERT_EQ(list.size(), 2u + 796u) << list;  // 596 bytes as Base64, quoted
    // This reads 3 bytes of "hello" starting at position 1, which gives "ell", returned as a
    // quoted Base64 string.
    EXPECT_EQ(run("desktop_clipboard_file_contents",
                  {{"listIndex", 0}, {"dwFlags", 2}, {"nPositionLow", 1}, {"nPositionHigh", 0}, {"cbRequested", 3}}),
              "\"" + base64::encode(std::string_view("ell")) + "\"");

    // With busy set and no paths, the sync reports busy:true.
    clipboard.offered = {.busy = true, .paths = {}};
    EXPECT_NE(run("desktop_clipboard_sync").find(R"("busy":true)"), std::string::npos);
    EXPECT_EQ(run("desktop_clipboard_clear"), "null");
    // After clear, the file list can no longer be served.
    EXPECT_EQ(run("desktop_clipboard_format_data"), "error: no clipboard files cached");
}

TEST_F(ClipboardRoutesTest, ReceivingRemoteFiles) {
    // The last field, 4, matches the size reported at begin and the length of "data".
    std::vector<clipboard::DescriptorRecord> records = {{u"in\\r.txt", 0x80, 0, 4}};
    auto bytes = clipboard::write_file_list(records);
    bytes[4] |= 0x40;  // FD_FILESIZE, as remote senders set it
    const std::string list = base64::encode(bytes);
    const std::string begun = run("desktop_clipboard_receive_begin", {{"formatDataBase64", list}});
    // The answer lists each record with its index; the backslash is escaped in the JSON text.
    EXPECT_EQ(begun, R"({"files":[{"index":0,"relativePath":"in\\r.txt","size":4,"isDir":false}]})");
    EXPECT_EQ(run("desktop_clipboard_receive_write",
                  {{"listIndex", 0}, {"offset", 0}, {"dataBase64", base64::encode(std::string_view("data"))}}),
              "null");

    const std::string committed = run("desktop_clipboard_receive_commit");
    // Exactly one clipboard write, holding one path: the top-level folder "in", not the file
    // inside it.
    ASSERT_EQ(clipboard.writes.size(), 1u);
    ASSERT_EQ(clipboard.writes[0].size(), 1u);
    const fs::path root = clipboard.writes[0][0];
    EXPECT_EQ(root.filename(), "in");
    // The layout is TMPDIR/halvorsync-cliprdr-…/in, which is under temp because the fixture
    // redirected TMPDIR.
    EXPECT_EQ(root.parent_path().parent_path(), temp.path());
    EXPECT_EQ(root.parent_path().filename().string().rfind("halvorsync-cliprdr-", 0), 0u);
    // The backslash in "in\r.txt" became a folder level, so the 4 written bytes land in
    // root/r.txt.
    EXPECT_EQ(testing::read_file(root / "r.txt"), "data");
    const std::string signature = root.string() + "|0:";
    EXPECT_EQ(committed.rfind(R"({"hasFiles":true,"signature":")" + signature, 0), 0u) << committed;
    // The committed answer lists the root in paths while entryCount and totalBytes are 0.
    EXPECT_NE(committed.find(R"(,"busy":false,"paths":[")" + root.string() +
                             R"("],"tooLarge":false,"entryCount":0,"totalBytes":0})"),
              std::string::npos)
        << committed;

    // Commit ends the session, so a second commit finds none; abort with no session still answers
    // null.
    EXPECT_EQ(run("desktop_clipboard_receive_commit"), "error: no active clipboard receive session");
    EXPECT_EQ(run("desktop_clipboard_receive_abort"), "null");
}

}  // namespace
}  // namespace mv
