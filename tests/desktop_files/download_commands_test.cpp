/*
 * Tests the download commands through the fixture's call helpers, and the download registry
 * downloads_ directly. A begin picks its target in one of three ways: from an absolute path, from
 * a default folder with a suggested name, or from a save dialog. It answers with a handle. Writes
 * carry bytes for that handle. Finish answers the saved path and forgets the handle, and abort
 * forgets it and deletes the file unless told not to. QueuedWrites drives writes the way a
 * dispatcher does. The route's queued hook may answer a small piece at once from a copy of its
 * bytes, within a per-download allowance. The piece is written later at run time, and any failure
 * sticks to the handle.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop_files/early_writes.hpp"
#include "lib/call_recorder.hpp"
#include "support/base64.hpp"
#include "test_support.hpp"

namespace mv::testing {
namespace {

using ::testing::StartsWith;

class Downloads : public DesktopFilesTest {
protected:
    // Begins a download and returns its handle ("" on failure).
    std::string begin(const Json& args) {
        auto answer = call("desktop_download_begin", args);
        EXPECT_TRUE(answer.has_value()) << answer.error();
        // A begin the dialog declined answers started:false, which is mapped to an empty handle
        // just like a failed call.
        if (!answer || !std::get<OrderedJson>(*answer)["started"].get<bool>()) return {};
        return std::get<OrderedJson>(*answer)["handle"];
    }
    std::string write(const std::string& handle, std::string_view bytes) {
        // The command takes bytes only as base64 text in dataBase64, so the raw piece is encoded
        // here.
        return call_text("desktop_download_write", {{"handle", handle}, {"dataBase64", base64::encode(bytes)}});
    }
    std::string finish(const std::string& handle) { return call_text("desktop_download_finish", {{"handle", handle}}); }
};

TEST_F(Downloads, PiecesLandInOrderAndFinishAnswersThePath) {
    const std::string target = at("out/sub/file.bin").string();
    // The blanks around the path are trimmed and the missing folders out/sub are created, since
    // the answer and the checks below use the bare target.
    auto answer = call("desktop_download_begin", {{"absolutePath", "  " + target + " "}});
    ASSERT_TRUE(answer) << answer.error();
    const std::string handle = std::get<OrderedJson>(*answer)["handle"];
    EXPECT_EQ(dump_compact(*answer), "{\"started\":true,\"handle\":\"" + handle + "\",\"path\":\"" + target + "\"}");
    EXPECT_EQ(write(handle, "hello "), "null");
    // An empty piece, and base64 text wrapped in blanks and newlines, are both accepted and add
    // only their own bytes.
    EXPECT_EQ(write(handle, ""), "null");
    EXPECT_EQ(call_text("desktop_download_write", {{"handle", handle}, {"dataBase64", " \n" + base64::encode("world") + "\t"}}),
              "null");
    EXPECT_EQ(finish(handle), "{\"saved\":true,\"path\":\"" + target + "\"}");
    EXPECT_EQ(read_file(target), "hello world");
    // Finishing forgets the handle, so a second finish fails. An abort of a handle no longer known
    // answers null and leaves the saved file in place.
    EXPECT_EQ(finish(handle), "error: Unknown download handle");
    EXPECT_EQ(call_text("desktop_download_abort", {{"handle", handle}}), "null");
    EXPECT_TRUE(fs::exists(target));
}

// One appendOffset case: the file's content before begin (none means no file), the offset to send
// (null means the key is left out), and the content expected right after begin.
struct OffsetCase {
    std::string name;
    std::optional<std::string> existing;
    Json offset;
    std::string after_begin;
};

TEST_F(Downloads, AppendOffsetKeepsExactlyThatManyBytes) {
    // Begin cuts or extends the file to exactly appendOffset bytes, padding with NULs, and a
    // missing offset counts as 0. For example, "01" with offset 4 becomes 0, 1, NUL, NUL.
    const std::vector<OffsetCase> cases = {
        {"missing offset empties", "0123456789", nullptr, ""},
        {"zero empties", "0123456789", 0, ""},
        {"cut to four", "0123456789", 4, "0123"},
        {"extended with zeros", "01", 4, std::string("01\0\0", 4)},
        {"missing file", std::nullopt, 4, std::string(4, '\0')},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own file, offset0 to offset4, so no case sees another's bytes.
        const fs::path target = at("offset" + std::to_string(n++));
        if (c.existing) write_file(target, *c.existing);
        Json args = {{"absolutePath", target.string()}};
        if (!c.offset.is_null()) args["appendOffset"] = c.offset;
        const std::string handle = begin(args);
        ASSERT_FALSE(handle.empty()) << c.name;
        EXPECT_EQ(read_file(target), c.after_begin) << c.name;
        EXPECT_EQ(write(handle, "XY"), "null");
        EXPECT_EQ(finish(handle), "{\"saved\":true,\"path\":\"" + target.string() + "\"}");
        EXPECT_EQ(read_file(target), c.after_begin + "XY") << c.name;
    }
}

TEST_F(Downloads, OffsetAboveTheSignedMaximumIsAnError) {
    // 2^63 is one past the largest signed 64-bit value. Unlike the -1 and 1.5 offsets further
    // down, it is answered with the system's invalid-argument error, and no download is
    // registered.
    EXPECT_EQ(call_text("desktop_download_begin",
                        {{"absolutePath", at("huge").string()}, {"appendOffset", 9223372036854775808ull}}),
              "error: Invalid argument (os error 22)");
    EXPECT_EQ(downloads_.size(), 0u);
}

TEST_F(Downloads, TargetChoice) {
    write_file(at("a_file"), "x");
    struct Case {
        std::string name;
        Json args;
        std::string answer_or_path;  // "@" is replaced by the test folder
    };
    const std::string d = dir_.string();
    // absolutePath takes precedence, and defaultDir is then never created. With defaultDir, only
    // the last component of suggestedName is used, so "../../x/report.pdf" lands as report.pdf in
    // the new folder. A missing or ".." name becomes download.bin.
    const std::vector<Case> cases = {
        {"absolute wins", {{"absolutePath", d + "/abs.bin"}, {"defaultDir", d + "/ignored"}, {"suggestedName", "n.txt"}},
         d + "/abs.bin"},
        {"empty absolute", {{"absolutePath", ""}, {"defaultDir", d}}, "error: Path is required"},
        {"blank absolute", {{"absolutePath", "   "}}, "error: Path is required"},
        {"dotdot absolute", {{"absolutePath", d + "/../x"}}, "error: Invalid path"},
        {"default dir created", {{"defaultDir", d + "/new/dir"}, {"suggestedName", "../../x/report.pdf"}},
         d + "/new/dir/report.pdf"},
        {"default dir with slash", {{"defaultDir", d + "/"}, {"suggestedName", "r.txt"}}, d + "/r.txt"},
        {"default name", {{"defaultDir", d}}, d + "/download.bin"},
        {"dotdot name", {{"defaultDir", d}, {"suggestedName", ".."}}, d + "/download.bin"},
        {"default dir is a file", {{"defaultDir", d + "/a_file"}}, "error: default_dir is not a directory"},
        {"empty default dir", {{"defaultDir", ""}}, "error: Path is required"},
    };
    for (const auto& c : cases) {
        auto answer = call("desktop_download_begin", c.args);
        if (c.answer_or_path.starts_with("error: ")) {
            // A failed call is written as "error: " plus its message, so expected errors compare
            // as text whichever way the call ends.
            EXPECT_EQ(answer ? dump_compact(*answer) : "error: " + answer.error(), c.answer_or_path) << c.name;
            continue;
        }
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        EXPECT_EQ(std::get<OrderedJson>(*answer)["path"], c.answer_or_path) << c.name;
        EXPECT_TRUE(fs::is_regular_file(c.answer_or_path)) << c.name;
        // Finishing each begun download leaves none open across cases.
        finish(std::get<OrderedJson>(*answer)["handle"]);
    }
    EXPECT_FALSE(fs::exists(at("ignored")));
    // Every case supplies a path or a folder, so none may fall back to the save dialog.
    EXPECT_EQ(dialogs_.shown, 0);
}

TEST_F(Downloads, SaveDialogTargetsAndTheExtensionRule) {
    write_file(at("report.pdf"), "keep me");
    // The dialog's answers in order: a cancel, a name without extension, a name with its own
    // extension, and "report", which gains ".pdf" and so collides with the existing file.
    dialogs_.save_answers = {std::nullopt, at("plain"), at("report.txt"), at("report")};
    EXPECT_EQ(call_text("desktop_download_begin", {{"suggestedName", "report.pdf"}}),
              "{\"started\":false,\"handle\":null,\"path\":null}");
    EXPECT_EQ(downloads_.size(), 0u);

    auto plain = call("desktop_download_begin", {{"suggestedName", "x.pdf"}});
    ASSERT_TRUE(plain) << plain.error();
    // The suggested name's extension is appended when the chosen name has none, so plain becomes
    // plain.pdf.
    EXPECT_EQ(std::get<OrderedJson>(*plain)["path"], at("plain.pdf").string());

    auto kept = call("desktop_download_begin", {{"suggestedName", "report.pdf"}});
    ASSERT_TRUE(kept) << kept.error();
    // A chosen extension is kept even though it differs from the suggested one.
    EXPECT_EQ(std::get<OrderedJson>(*kept)["path"], at("report.txt").string());

    // The operator chose "report"; the existing report.pdf was never offered.
    EXPECT_EQ(call_text("desktop_download_begin", {{"suggestedName", "report.pdf"}}),
              "error: File exists (os error 17)");
    // The begin is refused with EEXIST, and the existing file's bytes are untouched.
    EXPECT_EQ(read_file(at("report.pdf")), "keep me");
    // Each dialog was offered the suggested name unchanged.
    EXPECT_EQ(dialogs_.save_default_names,
              (std::vector<std::string>{"report.pdf", "x.pdf", "report.pdf", "report.pdf"}));
}

TEST_F(Downloads, DialogWithoutAnswerFailsTheCall) {
    dialogs_.drop_next = true;
    // A dialog that gives no answer at all is not a cancel: the call fails instead of answering
    // started:false.
    EXPECT_EQ(call_text("desktop_download_begin", Json::object()), "error: task was cancelled");
}

TEST_F(Downloads, WriteErrors) {
    const std::string handle = begin({{"absolutePath", at("w.bin").string()}});
    struct Case {
        std::string handle;
        std::string data;
        std::string answer;
    };
    // Decoding comes before the handle lookup, as the "!!!!" case with an unknown handle shows.
    // "aGk" lacks its padding. A newline inside the text is refused, though blanks around it are
    // accepted. Handles are not trimmed.
    const std::vector<Case> cases = {
        {handle, "aGk", "error: base64 decode: Invalid padding"},
        {handle, "aG\nk=", "error: base64 decode: "},
        {"unknown", "!!!!", "error: base64 decode: Invalid symbol 33, offset 0."},
        {"unknown", "aGk=", "error: Unknown download handle"},
        {"unknown", "", "error: Unknown download handle"},
        {" " + handle, "aGk=", "error: Unknown download handle"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(call_text("desktop_download_write", {{"handle", c.handle}, {"dataBase64", c.data}}),
                    StartsWith(c.answer))
            << c.data;
    }
    // None of the failed writes reached the file.
    EXPECT_EQ(read_file(at("w.bin")), "");
}

// The downloads of a document that ended are closed, their files kept,
// after a write in progress; another document's go on.
TEST_F(Downloads, AnEndedDocumentsDownloadsAreClosed) {
    // Begins a download owned by the named document and answers its handle, or "" after recording
    // a failure.
    auto begun = [&](const char* name, std::string_view window) {
        auto answer = call("desktop_download_begin", {{"absolutePath", at(name).string()}}, window);
        EXPECT_TRUE(answer.has_value());
        return answer ? std::get<OrderedJson>(*answer)["handle"].get<std::string>() : std::string();
    };
    const std::string gone = begun("gone.bin", "left");
    const std::string other = begun("other.bin", "left");
    const std::string kept = begun("kept.bin", "staying");
    EXPECT_EQ(write(gone, "part"), "null");
    // A write in progress finishes before its file is closed.
    std::promise<void> holding;
    std::promise<void> release;
    // The thread holds the other download's target inside with_target until released. The file
    // must still be open when the callback resumes, so closing the owner's downloads neither waits
    // for nor cuts short a running write.
    std::thread writer([&] {
        downloads_.with_target(other, [&](desktop_files::DownloadTarget& target) {
            holding.set_value();
            release.get_future().wait();
            EXPECT_TRUE(target.file.is_open());
        });
    });
    holding.get_future().wait();
    EXPECT_EQ(downloads_.close_owned_by("left"), 2u);  // returns at once
    release.set_value();
    writer.join();
    // Both of the left document's handles are forgotten, and gone.bin keeps the piece written
    // before the close. Only the staying document's download remains.
    EXPECT_EQ(write(gone, "more"), "error: Unknown download handle");
    EXPECT_EQ(finish(other), "error: Unknown download handle");
    EXPECT_EQ(read_file(at("gone.bin")), "part");
    EXPECT_EQ(downloads_.size(), 1u);
    EXPECT_EQ(write(kept, "kept"), "null");
    EXPECT_EQ(finish(kept), "{\"saved\":true,\"path\":\"" + at("kept.bin").string() + "\"}");
}

TEST_F(Downloads, AbortDeletesUnlessToldNotTo) {
    const std::string deleted = begin({{"absolutePath", at("gone.bin").string()}});
    write(deleted, "partial");
    EXPECT_EQ(call_text("desktop_download_abort", {{"handle", deleted}}), "null");
    EXPECT_FALSE(fs::exists(at("gone.bin")));

    const std::string nulled = begin({{"absolutePath", at("gone2.bin").string()}});
    // A null deleteFile counts as left out, so the file is still deleted.
    EXPECT_EQ(call_text("desktop_download_abort", {{"handle", nulled}, {"deleteFile", nullptr}}), "null");
    EXPECT_FALSE(fs::exists(at("gone2.bin")));

    const std::string kept = begin({{"absolutePath", at("kept.bin").string()}});
    write(kept, "partial");
    EXPECT_EQ(call_text("desktop_download_abort", {{"handle", kept}, {"deleteFile", false}}), "null");
    EXPECT_EQ(read_file(at("kept.bin")), "partial");
    // Even when its file is kept, an aborted handle is forgotten.
    EXPECT_EQ(write(kept, "more"), "error: Unknown download handle");

    // Continue where the kept part ended.
    const std::string resumed = begin({{"absolutePath", at("kept.bin").string()}, {"appendOffset", 7}});
    write(resumed, "+rest");
    finish(resumed);
    EXPECT_EQ(read_file(at("kept.bin")), "partial+rest");

    // Aborting an unknown handle succeeds quietly, but a deleteFile that is neither a boolean nor
    // null is an argument error.
    EXPECT_EQ(call_text("desktop_download_abort", {{"handle", "never"}}), "null");
    EXPECT_THAT(call_text("desktop_download_abort", {{"handle", "x"}, {"deleteFile", "yes"}}),
                StartsWith("error: invalid args `deleteFile`"));
}

TEST_F(Downloads, NeverHangsOnAFifoOrWritesIntoAFolder) {
    make_fifo(at("pipe"));
    // Opening a FIFO for writing blocks until a reader appears, so a FIFO must be refused without
    // being opened. A folder fails with the system's EISDIR.
    EXPECT_EQ(call_text("desktop_download_begin", {{"absolutePath", at("pipe").string()}}), "error: Not a file");
    fs::create_directory(at("folder"));
    EXPECT_EQ(call_text("desktop_download_begin", {{"absolutePath", at("folder").string()}}),
              "error: Is a directory (os error 21)");
    EXPECT_EQ(downloads_.size(), 0u);
}

TEST_F(Downloads, TwoBeginsGetTwoHandles) {
    const std::string a = begin({{"absolutePath", at("one").string()}});
    const std::string b = begin({{"absolutePath", at("one").string()}});
    // The same path may be begun twice, and each begin gets its own handle of "df" followed by
    // digits.
    EXPECT_NE(a, b);
    EXPECT_THAT(a, ::testing::MatchesRegex("df[0-9]+"));
}

TEST_F(Downloads, ArgumentErrors) {
    EXPECT_EQ(call_text("desktop_download_write", {{"handle", "x"}, {"data_base64", "aGk="}}),
              "error: invalid args `dataBase64` for command `desktop_download_write`: "
              "command desktop_download_write missing required key dataBase64");
    EXPECT_THAT(call_text("desktop_download_begin", {{"appendOffset", -1}}),
                StartsWith("error: invalid args `appendOffset`"));
    EXPECT_THAT(call_text("desktop_download_begin", {{"appendOffset", 1.5}}),
                StartsWith("error: invalid args `appendOffset`"));
    // Argument errors come before any save dialog, even though these begins name no target.
    EXPECT_EQ(dialogs_.shown, 0);
}

// A write as the dispatcher handles it: answered, maybe, as it joins its
// queue, then run, its run's answer given to whatever responder the call
// then has.
class QueuedWrites : public Downloads {
protected:
    // One write call as the dispatcher holds it: the call, the responder standing in for the page,
    // and the page's answer once read.
    struct Queued {
        shell::CommandCall call;
        std::shared_ptr<test::RecordingResponder> page;
        // The memory the page lent the bytes in.
        std::shared_ptr<std::vector<std::uint8_t>> lent;
        std::optional<std::string> answer;
        // Checked right after queueing: the responder holds an answer then only if the queued hook
        // gave one.
        bool answered_at_once() const { return page->count() == 1; }
    };

    // Builds a write call whose bytes are lent as a span over a buffer this Queued keeps alive,
    // with no base64. The route's queued hook, where it has one, then sees the call as it joins
    // the queue.
    Queued queue_write(const std::string& handle, std::string_view bytes) {
        auto recorded = test::make_call("desktop_download_write", Json{{"handle", handle}});
        Queued queued{std::move(recorded.call), recorded.responder,
                      std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), std::nullopt};
        queued.call.write_data = std::make_shared<const std::span<const std::uint8_t>>(*queued.lent);
        const CommandRoute* route = table_.find("desktop_download_write");
        if (route->queued) route->queued(queued.call);
        return queued;
    }
    // The page's answer, once it has one.
    static std::string page_answer(Queued& queued) {
        // Waits on the responder only once; later calls reuse the stored answer.
        if (!queued.answer) queued.answer = test::show(queued.page->wait());
        return *queued.answer;
    }
    // Runs the write; the page's answer afterwards (one answer only).
    std::string run(Queued& queued) {
        // Hands run's result to the call's answer. The responder must end with exactly one answer,
        // so an answer given when the piece was queued stands over the result of the run.
        queued.call.answer(table_.find("desktop_download_write")->run(queued.call));
        EXPECT_EQ(queued.page->count(), 1);
        return page_answer(queued);
    }

    // The next writes of the handle fail at once.
    void break_file(const std::string& handle) {
        downloads_.with_target(handle, [](desktop_files::DownloadTarget& target) { (void)target.file.close(); });
    }
};

TEST_F(QueuedWrites, ASmallPieceIsAnsweredAtOnceFromACopyOfItsBytes) {
    const std::string handle = begin({{"absolutePath", at("early.bin").string()}});
    Queued first = queue_write(handle, "hello ");
    EXPECT_EQ(page_answer(first), "ok:null");
    // The page fills its memory again as soon as it has the answer.
    std::fill(first.lent->begin(), first.lent->end(), std::uint8_t{'!'});
    Queued second = queue_write(handle, "world");
    EXPECT_EQ(page_answer(second), "ok:null");
    // 6 + 5 bytes have been answered but not yet written, so the registry counts 11 owed; running
    // both brings it back to 0.
    EXPECT_EQ(downloads_.early_bytes(), 11u);
    EXPECT_EQ(run(first), "ok:null");
    EXPECT_EQ(run(second), "ok:null");
    EXPECT_EQ(downloads_.early_bytes(), 0u);
    EXPECT_EQ(finish(handle), "{\"saved\":true,\"path\":\"" + at("early.bin").string() + "\"}");
    // The file holds the original bytes, not the '!' written over the lent memory, so the early
    // answers were given from a copy.
    EXPECT_EQ(read_file(at("early.bin")), "hello world");
}

// Which writes are answered only once they are written.
TEST_F(QueuedWrites, OthersAreAnsweredWhenWritten) {
    const std::string handle = begin({{"absolutePath", at("late.bin").string()}});
    const std::string big(desktop_files::kEarlyPieceBytes + 1, 'b');
    const std::string piece(desktop_files::kEarlyPieceBytes, 'p');
    struct Case {
        const char* what;
        std::string handle;
        std::string bytes;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"a piece larger than a small one", handle, big, "ok:null"},
        {"no bytes", handle, "", "ok:null"},
        {"an unknown handle", "df1", "abc", "error:Unknown download handle"},
    };
    for (const Case& c : cases) {
        Queued queued = queue_write(c.handle, c.bytes);
        EXPECT_FALSE(queued.answered_at_once()) << c.what;
        EXPECT_EQ(run(queued), c.answer) << c.what;
    }
    // Past the bytes one download may owe, until some are written.
    std::vector<Queued> owed;
    // Whole small pieces fill the download's allowance, each answered at once. The test expects
    // even one more byte to exceed it.
    for (std::size_t i = 0; i < desktop_files::kEarlyBytesPerDownload / piece.size(); ++i) {
        owed.push_back(queue_write(handle, piece));
        EXPECT_TRUE(owed.back().answered_at_once()) << i;
    }
    Queued over = queue_write(handle, "x");
    EXPECT_FALSE(over.answered_at_once());
    // Writing the first owed piece gives its bytes back, so one more small piece is answered at
    // once.
    EXPECT_EQ(run(owed[0]), "ok:null");
    Queued room = queue_write(handle, "y");
    EXPECT_TRUE(room.answered_at_once());
    for (std::size_t i = 1; i < owed.size(); ++i) run(owed[i]);
    EXPECT_EQ(run(over), "ok:null");
    EXPECT_EQ(run(room), "ok:null");
    // The big piece, every owed piece and the two one-byte pieces all reached the file; the empty
    // and unknown-handle writes added nothing.
    EXPECT_EQ(read_file(at("late.bin")).size(), big.size() + owed.size() * piece.size() + 2);
    EXPECT_EQ(downloads_.early_bytes(), 0u);
}

// Pieces answered as they were queued whose document ends before they are
// written: nothing more reaches the file, and what they owed is given back.
TEST_F(QueuedWrites, PiecesOfADocumentThatEndedOweNothing) {
    auto answer = call("desktop_download_begin", {{"absolutePath", at("left.bin").string()}}, "left");
    ASSERT_TRUE(answer.has_value());
    const std::string handle = std::get<OrderedJson>(*answer)["handle"];
    Queued first = queue_write(handle, "first");
    Queued second = queue_write(handle, "second");
    EXPECT_EQ(page_answer(first), "ok:null");
    EXPECT_EQ(page_answer(second), "ok:null");
    EXPECT_EQ(downloads_.early_bytes(), 11u);
    // Closing the document's downloads while pieces are still owed counts one download. The later
    // runs write nothing and give back the 11 owed bytes.
    EXPECT_EQ(downloads_.close_owned_by("left"), 1u);
    run(first);
    run(second);
    EXPECT_EQ(downloads_.early_bytes(), 0u);
    EXPECT_EQ(read_file(at("left.bin")), "");
    EXPECT_EQ(write(handle, "more"), "error: Unknown download handle");
}

// A failed piece is never lost, however early it was answered: the writes
// after it and the finish fail with its words, nothing more reaches the
// file, and an abort still deletes it.
TEST_F(QueuedWrites, AFailedPieceFailsTheWritesAfterItAndTheFinish) {
    const std::string words = "Bad file descriptor (os error 9)";
    struct Case {
        const char* what;
        std::string piece;
        std::string failing_answer;  // the page's answer to the failing piece
    };
    // A small failing piece has already told the page ok, so only the writes after it can carry
    // the error. A large one reports the error itself when run.
    const std::vector<Case> cases = {
        {"answered as it was queued", "lost", "ok:null"},
        {"answered once written", std::string(desktop_files::kEarlyPieceBytes + 1, 'L'), "error:" + words},
    };
    for (const Case& c : cases) {
        const fs::path target = at("broken.bin");
        const std::string handle = begin({{"absolutePath", target.string()}});
        Queued written = queue_write(handle, "kept");
        Queued failing = queue_write(handle, c.piece);
        Queued behind = queue_write(handle, "after");
        EXPECT_EQ(run(written), "ok:null") << c.what;
        // Breaking the file after the first write makes the second piece the first to meet the
        // closed file.
        break_file(handle);
        EXPECT_EQ(run(failing), c.failing_answer) << c.what;
        run(behind);
        Queued next = queue_write(handle, "next");
        // Once a piece has failed, new pieces are no longer answered early, so the error can reach
        // the page.
        EXPECT_FALSE(next.answered_at_once()) << c.what;
        EXPECT_EQ(run(next), "error:" + words) << c.what;
        EXPECT_EQ(write(handle, "more"), "error: " + words) << c.what;
        EXPECT_EQ(write(handle, ""), "error: " + words) << c.what;
        EXPECT_EQ(finish(handle), "error: " + words) << c.what;
        EXPECT_EQ(finish(handle), "error: " + words) << c.what;  // still there, for an abort
        EXPECT_EQ(read_file(target), "kept") << c.what;
        EXPECT_EQ(call_text("desktop_download_abort", {{"handle", handle}}), "null") << c.what;
        EXPECT_FALSE(fs::exists(target)) << c.what;
        // The abort removes the download and returns every owed byte, so the next case, which
        // reuses the same target path, starts from an empty registry.
        EXPECT_EQ(downloads_.size(), 0u) << c.what;
        EXPECT_EQ(downloads_.early_bytes(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace mv::testing
