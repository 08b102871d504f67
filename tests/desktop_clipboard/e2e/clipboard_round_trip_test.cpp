// The real clipboard under Xvfb: file lists written by our GTK backend are
// read by another program, and lists that another program offers are read
// by our backend. The other program is tests' clipboard_peer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_clipboard/test_files.hpp"
#include "platform/clipboard.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Upper bound on every wait for the loop or the peer. A missing answer fails the test after this
// long instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(30);

// Runs the main loop until done() holds or the patience runs out.
bool run_loop_until(const std::function<bool()>& done) {
    // The deadline is taken once, so all iterations share one budget.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Wakes the loop regularly so that done() is looked at again.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // reached keeps the last result of done(), so a condition met just as the deadline passes
    // still counts. The 10 ms tick above makes the blocking g_main_context_iteration return, so
    // done() and the deadline are checked again.
    bool reached = false;
    while (!(reached = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    // Removing the tick keeps it from waking loops run after this call.
    g_source_remove(tick);
    return reached;
}

::testing::AssertionResult placed(const Result<platform::ClipboardWrite>& write) {
    if (!write) return ::testing::AssertionFailure() << write.error();
    // Only Placed is accepted; any other ClipboardWrite value is reported as deferred.
    if (*write != platform::ClipboardWrite::Placed) return ::testing::AssertionFailure() << "deferred";
    return ::testing::AssertionSuccess();
}

// One run of clipboard_peer with its standard output and exit collected.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        // MV_CLIPBOARD_PEER, when set, names the peer program; otherwise the bare name
        // clipboard_peer is passed to g_spawn.
        const char* program = std::getenv("MV_CLIPBOARD_PEER");
        std::vector<char*> argv;
        std::string peer = program ? program : "clipboard_peer";
        argv.push_back(peer.data());
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        gint out = -1, err = -1;
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for g_child_watch_add to report. stdin is
        // inherited, while stdout and stderr come back as pipe descriptors.
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                      &pid_, nullptr, &out, &err, &error)) {
            ADD_FAILURE() << "cannot start clipboard_peer: " << error->message;
            g_error_free(error);
            return;
        }
        // started_ turns true only after a successful spawn, so the destructor never signals an
        // unset pid.
        started_ = true;
        // State is shared by reference count because the pipe watches and the child watch can fire
        // after this Peer is gone.
        state_ = std::make_shared<State>();
        watch(out, &State::out);
        watch(err, &State::err);
        // on_exit takes ownership of this heap copy of the shared_ptr and deletes it.
        g_child_watch_add(pid_, on_exit, new std::shared_ptr<State>(state_));
    }
    ~Peer() {
        // A peer still running, such as an offer waiting for another owner, gets SIGTERM. The loop
        // then runs until its exit is recorded, so the child is reaped before the Peer disappears.
        if (started_ && !state_->exit_status) {
            ::kill(pid_, SIGTERM);
            run_loop_until([this] { return state_->exit_status.has_value(); });
        }
    }

    bool wait_for_output(const std::string& text) {
        return run_loop_until([&] { return state_->out.find(text) != std::string::npos; });
    }
    bool wait_for_exit() {
        // Exit alone is not enough: both pipes must also have reached their end (closed == 2), so
        // out() and err() hold the full output.
        return run_loop_until([&] { return state_->exit_status.has_value() && state_->closed == 2; });
    }
    const std::string& out() const { return state_->out; }
    const std::string& err() const { return state_->err; }
    // -1 means no exit has been recorded. A clean exit is 0; any other exit gives the raw wait
    // status.
    int exit_status() const { return state_->exit_status.value_or(-1); }

private:
    struct State {
        std::string out, err;
        // Counts pipes that ended or failed; 2 means stdout and stderr are both finished.
        int closed = 0;
        std::optional<int> exit_status;
    };
    struct Stream {
        std::shared_ptr<State> state;
        // Member pointer to out or err, so one callback fills either pipe's text.
        std::string State::*text;
    };

    void watch(gint fd, std::string State::*text) {
        GIOChannel* channel = g_io_channel_unix_new(fd);
        // With close-on-unref, the fd closes when the watch drops the last reference; the unref
        // below leaves the watch as the only owner.
        g_io_channel_set_close_on_unref(channel, TRUE);
        // The destroy notify deletes the Stream when the watch is removed, which releases its
        // share of State.
        g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            on_readable, new Stream{state_, text},
                            [](gpointer data) { delete static_cast<Stream*>(data); });
        g_io_channel_unref(channel);
    }
    static gboolean on_readable(GIOChannel* channel, GIOCondition, gpointer data) {
        auto* stream = static_cast<Stream*>(data);
        char buffer[4096];
        // Reads the fd directly, not through GIOChannel buffering. A result of 0 (end of file) or
        // -1 (error) counts as the stream closing.
        const gssize got = ::read(g_io_channel_unix_get_fd(channel), buffer, sizeof buffer);
        if (got > 0) {
            ((*stream->state).*(stream->text)).append(buffer, static_cast<std::size_t>(got));
            return G_SOURCE_CONTINUE;
        }
        ++stream->state->closed;
        return G_SOURCE_REMOVE;
    }
    static void on_exit(GPid pid, gint status, gpointer data) {
        // g_spawn_check_wait_status succeeds only on a normal exit with code 0. Otherwise the raw
        // status is kept, so a failed run is never recorded as 0.
        std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
        (*state)->exit_status = g_spawn_check_wait_status(status, nullptr) ? 0 : status;
        g_spawn_close_pid(pid);
    }

    GPid pid_{};
    bool started_ = false;
    std::shared_ptr<State> state_;
};

class ClipboardRoundTrip : public ::testing::Test {
protected:
    // Runs once for the suite; without a display, every test fails here.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
    // Each test gets a fresh backend object; the clipboard itself is still shared through the
    // display.
    void SetUp() override { clipboard = platform::make_system_clipboard(); }

    // Waits until our backend reads exactly these paths from the clipboard.
    ::testing::AssertionResult reads(const std::vector<std::string>& expected) {
        platform::ClipboardFileList last;
        if (run_loop_until([&] {
                last = clipboard->read_files();
                // Busy answers and stale lists are retried until the owner gives exactly the
                // expected paths.
                return !last.busy && last.paths == expected;
            }))
            return ::testing::AssertionSuccess();
        // On timeout the last read is reported, so the failure shows whether the owner stayed busy
        // or gave other paths.
        auto failure = ::testing::AssertionFailure() << "busy " << last.busy << ", paths:";
        for (const auto& path : last.paths) failure << " [" << path << "]";
        return failure;
    }

    std::string read_as_peer(const std::string& target) {
        Peer peer({"read", target});
        // In read mode the peer exits 3 when the owner gives nothing, so a missing target fails
        // here with its stderr.
        EXPECT_TRUE(peer.wait_for_exit()) << peer.err();
        EXPECT_EQ(peer.exit_status(), 0) << peer.err();
        return peer.out();
    }

    std::unique_ptr<platform::SystemClipboard> clipboard;
    TempFolder temp;
};

TEST_F(ClipboardRoundTrip, AListWeWriteIsReadByAnotherProgram) {
    const std::string dir = temp.path().string();
    const std::vector<std::string> paths = {dir + "/a b.txt", dir + "/sub"};
    ASSERT_TRUE(placed(clipboard->write_files(paths)));
    // The GNOME target is "copy", then one file URI per line with no final newline; the space in
    // "a b.txt" is written %20.
    EXPECT_EQ(read_as_peer("x-special/gnome-copied-files"),
              "copy\nfile://" + dir + "/a%20b.txt\nfile://" + dir + "/sub");
    // text/uri-list ends every URI, the last included, with CRLF.
    EXPECT_EQ(read_as_peer("text/uri-list"), "file://" + dir + "/a%20b.txt\r\nfile://" + dir + "/sub\r\n");
    EXPECT_TRUE(reads(paths));
}

TEST_F(ClipboardRoundTrip, WritingNothingFails) {
    EXPECT_EQ(clipboard->write_files({}).error(), "no paths to place on clipboard");
}

TEST_F(ClipboardRoundTrip, ListsOfferedByAnotherProgramAreRead) {
    struct Case {
        const char* target;
        const char* text;
        std::vector<std::string> paths;
    };
    // The cases cover percent-decoding with both "copy" and "cut" headers, comment lines and
    // non-file URIs skipped in a uri-list, and a plain text target that yields no paths.
    const Case cases[] = {
        {"x-special/gnome-copied-files", "copy\nfile:///x/y%20z\nfile:///p", {"/x/y z", "/p"}},
        {"x-special/gnome-copied-files", "cut\nfile:///moved\n", {"/moved"}},
        {"text/uri-list", "# a comment\r\nfile:///u/1\r\nhttp://192.0.2.1/x\r\nfile:///u/2\r\n", {"/u/1", "/u/2"}},
        {"UTF8_STRING", "just text", {}},
    };
    for (const auto& c : cases) {
        // Starting from a list we place means reads() of the case's paths can only succeed once
        // the peer owns the clipboard.
        ASSERT_TRUE(placed(clipboard->write_files({"/before"})));  // a known state first
        ASSERT_TRUE(reads({"/before"}));
        Peer peer({"offer", c.target, c.text});
        // The peer prints "ready" only after it owns the clipboard.
        ASSERT_TRUE(peer.wait_for_output("ready")) << peer.err();
        EXPECT_TRUE(reads(c.paths)) << c.target << ": " << c.text;
    }
}

TEST_F(ClipboardRoundTrip, AnOwnerThatHasNotAnsweredYetIsBusy) {
    ASSERT_TRUE(placed(clipboard->write_files({"/before"})));
    // The last argument makes the peer sleep 3000 ms before each answer, so reads during that time
    // find the owner busy.
    Peer peer({"offer", "x-special/gnome-copied-files", "copy\nfile:///slow", "3000"});
    ASSERT_TRUE(peer.wait_for_output("ready")) << peer.err();
    // A read made while the owner stalls must come back busy instead of blocking.
    EXPECT_TRUE(run_loop_until([&] { return clipboard->read_files().busy; }));
    EXPECT_TRUE(reads({"/slow"})) << peer.err();
}

// Another thread (the clipboard commands run on the blocking pool) reads and
// writes through the UI thread, which here holds the main context as gtk_main
// does while it runs.
TEST_F(ClipboardRoundTrip, AnotherThreadReadsAndWritesThroughTheUiThread) {
    const std::string path = temp.path().string() + "/from a worker";
    // Holding the default context makes this thread the UI thread, so the workers' clipboard jobs
    // must be run by this thread's loop.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    auto written = std::async(std::launch::async, [&] { return clipboard->write_files({path}); });
    // The worker's write completes only while this thread iterates the loop and runs the queued
    // job.
    EXPECT_TRUE(run_loop_until([&] { return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(placed(written.get()));
    auto read = std::async(std::launch::async, [&] { return clipboard->read_files(); });
    EXPECT_TRUE(run_loop_until([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const platform::ClipboardFileList list = read.get();
    EXPECT_FALSE(list.busy);
    EXPECT_EQ(list.paths, std::vector<std::string>{path});

    // A UI thread that runs nothing meanwhile: busy, never a wait without end.
    auto stuck_read = std::async(std::launch::async, [&] { return clipboard->read_files(); });
    // This thread runs no loop here, so the worker's read must give up and answer busy.
    EXPECT_TRUE(stuck_read.get().busy);
    auto stuck_write = std::async(std::launch::async, [&] { return clipboard->write_files({path + " late"}); });
    EXPECT_EQ(stuck_write.get().error(), "clipboard busy: the UI thread did not answer in time");
    // The late jobs run now, while the backend still exists; the write
    // answered busy never sets its list.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Draining every pending source above ran the late jobs, and the read still sees the first
    // path, so the write answered busy left the clipboard alone.
    auto after = std::async(std::launch::async, [&] { return clipboard->read_files(); });
    EXPECT_TRUE(run_loop_until([&] { return after.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(after.get().paths, std::vector<std::string>{path});
    // Releases the context acquired above, so later tests start without it held.
    g_main_context_release(nullptr);
}

}  // namespace
}  // namespace mv
