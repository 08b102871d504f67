/*
 * Drives the desktop picker commands through the routes DesktopFilesTest wires, with FakeDialogs
 * scripted before each call and its record read after. Tests fill open_answers, folder_answers or
 * save_answers, hook while_shown or set drop_next, then check shown, windows and
 * save_default_names. files_ and downloads_ show what each call registered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mv::testing {
namespace {

using ::testing::StartsWith;

class Pickers : public DesktopFilesTest {};

// With no answer scripted, each dialog acts as cancelled: an empty list, null, and saved false
// with a null path, yet all three dialogs still count as shown.
TEST_F(Pickers, CancelledDialogs) {
    EXPECT_EQ(call_text("desktop_pick_files", Json::object()), "[]");
    EXPECT_EQ(call_text("desktop_pick_folder", Json::object()), "null");
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "a.txt"}, {"data", {1, 2}}}),
              "{\"saved\":false,\"path\":null}");
    EXPECT_EQ(dialogs_.shown, 3);
}

TEST_F(Pickers, EachDialogIsAskedForTheCallingWindow) {
    struct Case {
        std::string command;
        Json args;
        std::string window;
    };
    const std::vector<Case> cases = {
        {"desktop_pick_files", Json::object(), "session-dev-a"},
        {"desktop_pick_folder", Json::object(), "main"},
        {"desktop_save_download", {{"fileName", "a.txt"}, {"data", {1}}}, "session-dev-b"},
        {"desktop_download_begin", {{"suggestedName", "b.txt"}}, "child-of-session"},
    };
    std::vector<std::string> expected;
    // Each call names its own window, and windows records the label every dialog was asked for, in
    // call order.
    for (const auto& c : cases) {
        EXPECT_TRUE(call(c.command, c.args, c.window)) << c.command;
        expected.push_back(c.window);
    }
    EXPECT_EQ(dialogs_.windows, expected);
}

TEST_F(Pickers, PickFilesRegistersEachChosenFile) {
    write_file(at("a.txt"), "aaa");
    write_file(at("b.txt"), "b");
    fs::create_directory(at("real"));
    write_file(at("real/t.txt"), "t");
    fs::create_symlink(at("real/t.txt"), at("link.txt"));
    // Four chosen paths give three entries: gone.txt does not exist and is skipped with one log
    // line, while link.txt points at a regular file and is kept; the rest keep the dialog's order,
    // so a.txt with its three bytes is entry 1.
    dialogs_.open_answers = {platform::PathList{at("b.txt"), at("gone.txt"), at("a.txt"), at("link.txt")}};
    ::testing::internal::CaptureStderr();
    auto answer = call("desktop_pick_files", Json::object());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(std::get<OrderedJson>(*answer).size(), 3u);
    EXPECT_EQ(std::get<OrderedJson>(*answer)[0]["name"], "b.txt");
    EXPECT_EQ(std::get<OrderedJson>(*answer)[1]["size"], 3);
    // Picked paths stay as the dialog gave them.
    EXPECT_EQ(std::get<OrderedJson>(*answer)[2]["path"], at("link.txt").string());
    EXPECT_EQ(log, "[desktop_files] pick skip: Not a file\n");
    EXPECT_EQ(files_.size(), 3u);
}

// How many of this process's open descriptors name path.
std::size_t descriptors_open_on(const fs::path& path) {
    std::size_t count = 0;
    // An fd entry whose link cannot be read gives an empty path, which matches nothing.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) == path) ++count;
    }
    return count;
}

// A document that ends while its dialog is shown (its call running on the
// file pool) keeps nothing the call opens after: no handle, no download,
// no open file; another document's calls go on.
TEST_F(Pickers, WhatADocumentOpensAfterItEndedIsNotKept) {
    write_file(at("a.txt"), "aaa");
    struct Case {
        std::string command;
        Json args;
        std::function<void(FakeDialogs&)> script;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"desktop_pick_files", Json::object(),
         [&](FakeDialogs& d) { d.open_answers = {platform::PathList{at("a.txt")}}; }, "[]"},
        {"desktop_download_begin", {{"suggestedName", "d.bin"}},
         [&](FakeDialogs& d) { d.save_answers = {at("d.bin")}; },
         "error: " + std::string(desktop_files::kOwnerEnded)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        c.script(dialogs_);
        // Ending owner "left" while its dialog is up marks it ended in both stores, so what the
        // call registers after the dialog returns is refused: pick_files drops the file and
        // answers [], download_begin fails with kOwnerEnded.
        dialogs_.while_shown = [&] {
            files_.remove_owned_by("left");
            (void)downloads_.close_owned_by("left");
        };
        ::testing::internal::CaptureStderr();
        auto answer = call(c.command, c.args, "left");
        (void)::testing::internal::GetCapturedStderr();
        // Unhooked so the second call, for another window, runs with no owner being ended.
        dialogs_.while_shown = nullptr;
        EXPECT_EQ(answer ? dump_compact(*answer) : "error: " + answer.error(), c.answer);
        EXPECT_EQ(files_.size(), 0u);
        EXPECT_EQ(downloads_.size(), 0u);
        // No descriptor of this process may still name d.bin after the refused download.
        EXPECT_EQ(descriptors_open_on(at("d.bin")), 0u);
        // Another document's call is kept as before.
        const std::string staying = "staying for " + c.command;
        // Scripted again because the first call used up the answer.
        c.script(dialogs_);
        auto kept = call(c.command, c.args, staying);
        ASSERT_TRUE(kept) << kept.error();
        // Exactly one entry, in one store or the other, is kept for the staying window; it is
        // removed so the next case starts from empty stores.
        EXPECT_EQ(files_.size() + downloads_.size(), 1u);
        files_.remove_owned_by(staying);
        (void)downloads_.close_owned_by(staying);
    }
}

TEST_F(Pickers, PickingTheSameFileTwiceGivesTwoHandles) {
    write_file(at("a.txt"), "aaa");
    dialogs_.open_answers = {platform::PathList{at("a.txt")}, platform::PathList{at("a.txt")}};
    auto first = call("desktop_pick_files", Json::object());
    auto second = call("desktop_pick_files", Json::object());
    ASSERT_TRUE(first && second);
    const std::string a = std::get<OrderedJson>(*first)[0]["handle"];
    const std::string b = std::get<OrderedJson>(*second)[0]["handle"];
    // Each pick registers anew, so the same path gets a second distinct handle, and both read the
    // same three bytes, answered as base64 "YWFh".
    EXPECT_NE(a, b);
    for (const auto& handle : {a, b})
        EXPECT_EQ(call_text("desktop_read_file_chunk", {{"handle", handle}, {"offset", 0}, {"length", 3}}),
                  "\"YWFh\"");
}

TEST_F(Pickers, PickFolderAnswersPathThenName) {
    // Extra arguments are ignored; the name is the last component, empty for the root.
    dialogs_.folder_answers = {at("chosen"), fs::path("/")};
    EXPECT_EQ(call_text("desktop_pick_folder", {{"ignored", 1}}),
              "{\"path\":\"" + at("chosen").string() + "\",\"name\":\"chosen\"}");
    EXPECT_EQ(call_text("desktop_pick_folder", Json::object()), "{\"path\":\"/\",\"name\":\"\"}");
}

TEST_F(Pickers, SaveDownloadWritesTheBytesWhole) {
    write_file(at("old.bin"), "old content");
    // Three answers for three calls: an existing file is truncated by an empty data array, missing
    // parent folders are made, and a typed name without an extension gets the one from fileName.
    dialogs_.save_answers = {at("old.bin"), at("deep/er/two.bin"), at("report")};
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "x.bin"}, {"data", Json::array()}}),
              "{\"saved\":true,\"path\":\"" + at("old.bin").string() + "\"}");
    EXPECT_EQ(read_file(at("old.bin")), "");
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "x.bin"}, {"data", {0, 255}}}),
              "{\"saved\":true,\"path\":\"" + at("deep/er/two.bin").string() + "\"}");
    EXPECT_EQ(read_file(at("deep/er/two.bin")), std::string("\0\xff", 2));
    // Only the last component of fileName, report.pdf, is offered as the default; the typed answer
    // report takes its .pdf and becomes report.pdf.
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "../y/report.pdf"}, {"data", {65}}}),
              "{\"saved\":true,\"path\":\"" + at("report.pdf").string() + "\"}");
    EXPECT_EQ(read_file(at("report.pdf")), "A");
    EXPECT_EQ(dialogs_.save_default_names, (std::vector<std::string>{"x.bin", "x.bin", "report.pdf"}));
}

TEST_F(Pickers, SaveNeverReplacesAFileThroughTheAddedExtension) {
    write_file(at("report.pdf"), "precious");
    dialogs_.save_answers = {at("report")};
    // Adding .pdf to report would land on an existing file, so the save fails with File exists
    // rather than overwrite it, and report itself is not created.
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "report.pdf"}, {"data", {1}}}),
              "error: File exists (os error 17)");
    EXPECT_EQ(read_file(at("report.pdf")), "precious");
    EXPECT_FALSE(fs::exists(at("report")));
}

TEST_F(Pickers, SaveOfABlankNameOffersDownloadBin) {
    dialogs_.save_answers = {at("typed")};
    // A whitespace-only name offers download.bin, and its .bin is added to the typed name.
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "  "}, {"data", {1}}}),
              "{\"saved\":true,\"path\":\"" + at("typed.bin").string() + "\"}");
    EXPECT_EQ(dialogs_.save_default_names, (std::vector<std::string>{"download.bin"}));
}

TEST_F(Pickers, SaveErrors) {
    write_file(at("file"), "x");
    make_fifo(at("pipe"));
    dialogs_.save_answers = {at("file/below.bin"), at("pipe")};
    // A file where a parent folder should be.
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "a.bin"}, {"data", {1}}}),
              "error: File exists (os error 17)");
    // A FIFO the operator chose: refused at once, never waited on.
    EXPECT_EQ(call_text("desktop_save_download", {{"fileName", "a"}, {"data", {1}}}), "error: Not a file");
}

TEST_F(Pickers, SaveArgumentsAreCheckedBeforeAnyDialog) {
    // Each case breaks one rule: a missing or non-string fileName, missing data, a byte above 255,
    // a fractional or negative byte, or data as a string instead of an array.
    const std::vector<Json> bad = {
        {{"data", {1}}},
        {{"fileName", 5}, {"data", {1}}},
        {{"fileName", "a"}},
        {{"fileName", "a"}, {"data", {256}}},
        {{"fileName", "a"}, {"data", {1.5}}},
        {{"fileName", "a"}, {"data", {-1}}},
        {{"fileName", "a"}, {"data", "AAEC"}},
    };
    for (const auto& args : bad)
        EXPECT_THAT(call_text("desktop_save_download", args), StartsWith("error: invalid args `")) << args.dump();
    EXPECT_EQ(dialogs_.shown, 0);
}

TEST_F(Pickers, DialogThatNeverAnswers) {
    // The dialog is dropped without an answer, and the call reports the task as cancelled instead
    // of waiting.
    dialogs_.drop_next = true;
    EXPECT_EQ(call_text("desktop_pick_files", Json::object()), "error: task was cancelled");
}

// The dialogs' commands look at or write what was chosen: file work, on
// the file pool like every other file command, each waiting for no other.
TEST_F(Pickers, RouteKinds) {
    for (const char* name : {"desktop_pick_files", "desktop_pick_folder", "desktop_save_download"}) {
        const CommandRoute* route = table_.find(name);
        ASSERT_NE(route, nullptr) << name;
        EXPECT_EQ(route->kind, CommandKind::Files) << name;
        ASSERT_TRUE(route->order) << name;
        EXPECT_FALSE(route->order(shell::CommandCall{"main", name, Json::object(), nullptr})) << name;
    }
}

}  // namespace
}  // namespace mv::testing
