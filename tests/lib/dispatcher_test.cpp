/*
 * Tests the Dispatcher, which looks up each shell call's name in a CommandTable and runs the route
 * by its kind: UI routes inline, Task routes on a detached worker, Blocking routes in a lane for
 * the calling page, and files routes in lanes chosen by the route's order. Many tests pass a sink
 * that collects the runners instead of starting them, so the order of runs can be driven by hand;
 * others use the real pools to show that a stuck call holds nothing else. Each call carries a
 * RecordingResponder that counts answers, and optional recheck and read_payload hooks that the
 * dispatcher runs before the command.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_names.hpp"
#include "lib/call_recorder.hpp"

namespace mv {
namespace {

using test::make_call;
using test::show;

// A table in which every command answers with its own name
// and the thread it ran on.
CommandTable echo_table(std::atomic<int>& runs) {
    // Each route counts its run in runs and answers with its own name as a JSON string, so any
    // answer shows which route ran.
    CommandTable table;
    for (std::string_view name : kCommandNames) {
        table.add(std::string(name), CommandKind::Ui,
                  [name, &runs](const shell::CommandCall&) -> Answer {
                      ++runs;
                      return OrderedJson(std::string(name));
                  });
    }
    return table;
}

// Each listed name must be found by find_command, and the set proves the list holds 41 distinct
// names.
TEST(FindCommand, FindsEachOfTheFortyOneNames) {
    std::set<std::string_view> seen;
    for (std::string_view name : kCommandNames) {
        auto found = find_command(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, name);
        // Known names are 8 to 34 characters long; the lengths tried in RefusesNearMisses lie
        // outside that range or between names.
        EXPECT_GE(name.size(), 8u);
        EXPECT_LE(name.size(), 34u);
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 41u);
}

TEST(FindCommand, RefusesNearMisses) {
    // Changed case, spaces around the name, one letter added or removed, a hyphen for an
    // underscore, and the longest name with one letter more or one letter less are all refused.
    const char* cases[] = {
        "",
        " ",
        "Get_config",
        "GET_CONFIG",
        "get_config ",
        " get_config",
        "get_configs",
        "get_confi",
        "get-config",
        "sign_ou",
        "desktop_clipboard_prepare_ole_drags",
        "desktop_clipboard_prepare_ole_dra",
        "plugin:event|listen",
    };
    for (const char* name : cases) EXPECT_FALSE(find_command(name)) << '"' << name << '"';
    // The name followed by an embedded NUL, 11 bytes long, must not match the 10-byte name, so the
    // lookup compares the full length, not a C string.
    EXPECT_FALSE(find_command(std::string_view("get_config\0", 11)));
    for (std::size_t length : {0u, 7u, 9u, 24u, 25u, 26u, 27u, 33u, 35u, 200u}) {
        EXPECT_FALSE(find_command(std::string(length, 'a'))) << length;
    }
}

class DispatcherTest : public ::testing::Test {
protected:
    // runs is declared before table because members are initialised in declaration order, and
    // echo_table binds a reference to it.
    std::atomic<int> runs{0};
    CommandTable table = echo_table(runs);
    // The dispatcher is built last, from a table that is already filled.
    Dispatcher dispatcher{table};
};

TEST_F(DispatcherTest, RoutesEveryNameToItsOwnRoute) {
    for (std::string_view name : kCommandNames) {
        auto [call, responder] = make_call(std::string(name), Json::object());
        // A found route makes invoke_dispatch return true; the answer comes through the responder.
        EXPECT_TRUE(dispatcher.invoke_dispatch(call)) << name;
        EXPECT_EQ(show(responder->wait()), "ok:\"" + std::string(name) + "\"");
        // Each call is answered exactly once.
        EXPECT_EQ(responder->count(), 1);
    }
    EXPECT_EQ(runs, 41);
}

TEST_F(DispatcherTest, UnknownNameIsNotHandledAndNotAnswered) {
    for (const char* name : {"Get_config", "get_config ", "get_configx", "", "nothing_at_all"}) {
        auto [call, responder] = make_call(name, Json::object());
        // An unknown name returns false and the responder is never called, so the call is left for
        // the caller to handle.
        EXPECT_FALSE(dispatcher.invoke_dispatch(call)) << name;
        EXPECT_EQ(responder->count(), 0);
    }
    EXPECT_EQ(runs, 0);
}

TEST(Dispatcher, CommandWithoutRouteIsNotHandled) {
    CommandTable empty;
    // The name is a known command, but this table has no route for it; that too returns false with
    // no answer.
    Dispatcher dispatcher(empty);
    auto [call, responder] = make_call("get_config", Json::object());
    EXPECT_FALSE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(responder->count(), 0);
}

TEST(Dispatcher, TaskRouteRunsDetachedOnAWorker) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The dispatching thread's id; the handler compares it with its own thread to show it ran
    // elsewhere.
    const auto ui_thread = std::this_thread::get_id();
    table.add("sign_out", CommandKind::Task, [&](const shell::CommandCall&) -> Answer {
        // The handler blocks until release, so a true return with no answer yet proves it did not
        // run inline.
        released.wait();
        return OrderedJson(std::this_thread::get_id() != ui_thread);
    });
    Dispatcher dispatcher(table);
    auto [call, responder] = make_call("sign_out", Json::object());
    // Returns before the task can finish: the task waits for the release.
    EXPECT_TRUE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(responder->count(), 0);
    release.set_value();
    EXPECT_EQ(show(responder->wait()), "ok:true");
}

// Blocking routes join the calling window's lane: the dispatcher returns at
// once, and each window's calls answer in the order they came, off the
// dispatcher's thread.
TEST(Dispatcher, BlockingRoutesRunInTheCallingWindowsLane) {
    CommandTable table;
    std::vector<std::string> ran;
    for (const char* name : {"desktop_walk_paths", "desktop_list_directory", "discover_servers"}) {
        table.add(name, CommandKind::Blocking, [name, &ran](const shell::CommandCall& call) -> Answer {
            ran.push_back(call.window_label + " " + name);
            return OrderedJson(name);
        });
    }
    std::vector<runtime::Job> runners;
    // The second constructor argument receives each lane's runner instead of starting it, so the
    // test runs lanes one at a time.
    Dispatcher dispatcher(table, [&runners](runtime::Job runner) { runners.push_back(std::move(runner)); });
    auto walk = make_call("desktop_walk_paths", Json::object(), "main");
    auto discover = make_call("discover_servers", Json::object(), "session-a");
    auto list = make_call("desktop_list_directory", Json::object(), "main");
    EXPECT_TRUE(dispatcher.invoke_dispatch(walk.call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(discover.call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(list.call));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(walk.responder->count() + discover.responder->count() + list.responder->count(), 0);
    // Two windows give two runners: main's two calls share one, and session-a's call has its own.
    ASSERT_EQ(runners.size(), 2u);  // one per window

    // Running session-a's lane first shows that windows are not ordered against each other; main's
    // runner then runs its two calls in the order they arrived.
    runners[1]();
    EXPECT_EQ(ran, (std::vector<std::string>{"session-a discover_servers"}));
    runners[0]();
    EXPECT_EQ(ran, (std::vector<std::string>{"session-a discover_servers", "main desktop_walk_paths",
                                             "main desktop_list_directory"}));
    EXPECT_EQ(show(walk.responder->wait()), "ok:\"desktop_walk_paths\"");
    EXPECT_EQ(show(list.responder->wait()), "ok:\"desktop_list_directory\"");
    EXPECT_EQ(show(discover.responder->wait()), "ok:\"discover_servers\"");
}

// With the real blocking pool: a window's long call holds neither the
// dispatcher nor another window's calls.
TEST(Dispatcher, ALongBlockingCallHoldsNoOtherWindow) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto dispatching_thread = std::this_thread::get_id();
    // The long call waits up to 30 seconds for release and answers false if it never comes.
    table.add("discover_servers", CommandKind::Blocking, [released](const shell::CommandCall&) -> Answer {
        return OrderedJson(released.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    });
    table.add("get_config", CommandKind::Blocking, [dispatching_thread](const shell::CommandCall&) -> Answer {
        return OrderedJson(std::this_thread::get_id() != dispatching_thread);
    });
    Dispatcher dispatcher(table);
    auto [long_call, long_answer] = make_call("discover_servers", Json::object(), "main");
    auto [small_call, small_answer] = make_call("get_config", Json::object(), "settings");
    EXPECT_TRUE(dispatcher.invoke_dispatch(long_call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(small_call));
    // The settings window's call answers on a thread other than the dispatcher's while main's call
    // still blocks.
    EXPECT_EQ(show(small_answer->wait()), "ok:true");
    EXPECT_EQ(long_answer->count(), 0);
    release.set_value();
    EXPECT_EQ(show(long_answer->wait()), "ok:true");
}

// Files calls: a call reaches the lane its route's order names (the calls
// of one handle, the page's unkeyed calls) or none; lanes run apart, so one
// download that waits holds no other, and a handle's calls keep their order.
TEST(Dispatcher, FilesCallsWaitOnlyForTheirOwnOrder) {
    CommandTable table;
    std::vector<std::string> ran;
    // record builds a handler that logs the route's label and the handle argument, or "-" when
    // there is none.
    auto record = [&ran](const char* name) {
        return [name, &ran](const shell::CommandCall& call) -> Answer {
            ran.push_back(std::string(name) + " " + call.args().text("handle").value_or("-"));
            return OrderedJson(nullptr);
        };
    };
    // order_by_text("handle") keys the lane by the handle's text within the page, so the two
    // "slow" writes from main share a lane and "fast" gets another.
    table.add_files("desktop_download_write", order_by_text("handle"), record("write"));
    // unordered() gives no lane: each open gets a runner of its own.
    table.add_files("desktop_open_file", unordered(), record("open"));
    // A null order puts list and mkdir in one lane for the page, so they share a runner and run in
    // the order they came.
    table.add_files("desktop_list_directory", nullptr, record("list"));
    table.add_files("desktop_mkdir_p", nullptr, record("mkdir"));
    std::vector<runtime::Job> runners;
    Dispatcher dispatcher(table, [&runners](runtime::Job runner) { runners.push_back(std::move(runner)); });
    std::vector<std::shared_ptr<test::RecordingResponder>> answers;
    auto dispatch = [&](const char* command, Json args, const char* window = "main") {
        auto recorded = make_call(command, std::move(args), window);
        EXPECT_TRUE(dispatcher.invoke_dispatch(recorded.call));
        answers.push_back(recorded.responder);
    };
    dispatch("desktop_download_write", {{"handle", "slow"}, {"n", 1}});
    dispatch("desktop_download_write", {{"handle", "fast"}});
    dispatch("desktop_download_write", {{"handle", "slow"}, {"n", 2}});
    dispatch("desktop_open_file", Json::object());
    dispatch("desktop_list_directory", Json::object());
    dispatch("desktop_mkdir_p", Json::object());
    dispatch("desktop_download_write", {{"handle", "slow"}}, "settings");  // another page's lane
    // With the handle missing, the keyed route gives the call no lane, and it gets a runner of its
    // own.
    dispatch("desktop_download_write", Json::object());                    // no handle: waits for none
    EXPECT_TRUE(ran.empty());
    // slow, fast, open, page, slow of the other page, the call without a handle.
    ASSERT_EQ(runners.size(), 6u);
    // Running the runners newest first shows that none of them waits for another; runner 0, main's
    // slow lane, is held back with two calls queued.
    for (std::size_t i : {5u, 4u, 3u, 2u, 1u}) runners[i]();
    EXPECT_EQ(ran, (std::vector<std::string>{"write -", "write slow", "list -", "mkdir -", "open -", "write fast"}));
    runners[0]();
    // Runner 0 runs both of main's slow writes in turn, n 1 and then n 2, giving the seventh and
    // eighth entries.
    EXPECT_EQ(ran.back(), "write slow");
    EXPECT_EQ(ran.size(), 8u);
    // Every call is answered with null once its runner has run.
    for (const auto& answer : answers) EXPECT_EQ(show(answer->wait()), "ok:null");
}

// A files route may answer a call as it joins its lane, where the call was
// read and before its run; the run's answer then goes where the route put
// it, never to the page a second time.
TEST(Dispatcher, AFilesRouteMayAnswerACallAsItJoinsItsLane) {
    CommandTable table;
    auto settled = std::make_shared<test::RecordingResponder>();
    std::vector<std::string> ran;
    // The fifth argument is a hook run as the call joins its lane; for the "early" call it answers
    // the page at once and puts settled in as the responder, so the later run's answer goes to
    // settled.
    table.add_files(
        "desktop_download_write", order_by_text("handle"),
        [&ran](const shell::CommandCall& call) -> Answer {
            ran.push_back(call.args().text("n").value_or("?"));
            return fail("written " + call.args().text("n").value_or("?"));
        },
        FileShare::Counted,
        [settled](shell::CommandCall& call) {
            if (call.args().text("n").value_or("") != "early") return;
            call.answer(OrderedJson("queued"));
            call.responder = settled;
        });
    std::vector<runtime::Job> runners;
    Dispatcher dispatcher(table, [&runners](runtime::Job runner) { runners.push_back(std::move(runner)); });
    auto early = make_call("desktop_download_write", Json{{"handle", "h"}, {"n", "early"}});
    auto late = make_call("desktop_download_write", Json{{"handle", "h"}, {"n", "late"}});
    // The early one is read here; the late one arrives read already.
    early.call.unread_bytes = 100;
    early.call.read_payload = [](shell::CommandCall&) -> Status { return {}; };
    late.call.unread_bytes = 16u << 20;
    EXPECT_TRUE(dispatcher.invoke_dispatch(early.call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(late.call));
    // This answer arrives before any runner has run, so it came from the join hook.
    EXPECT_EQ(show(early.responder->wait()), "ok:\"queued\"");
    EXPECT_EQ(late.responder->count(), 0);
    EXPECT_TRUE(ran.empty());
    // Drains the collected runners first in, first out, so the calls run in the order they joined.
    while (!runners.empty()) {
        runtime::Job next = std::move(runners.front());
        runners.erase(runners.begin());
        next();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(early.responder->count(), 1);
    // The early run's error reaches settled, while the page's responder keeps its single "queued"
    // answer.
    EXPECT_EQ(show(settled->wait()), "error:written early");
    EXPECT_EQ(show(late.responder->wait()), "error:written late");
}

// A files call is read where it is handed over, or arrives read already
// (the shell reads a large one off the UI thread first): either way it joins
// its file lane at once, so the lane gets the page's calls in the order the
// shell hands them over.
TEST(Dispatcher, FilesCallsJoinTheirLaneInTheOrderHandedOver) {
    CommandTable table;
    std::vector<std::string> ran;
    table.add_files("desktop_download_write", order_by_text("handle"),
                    [&ran](const shell::CommandCall& call) -> Answer {
                        ran.push_back(call.args().text("n").value_or("?"));
                        return OrderedJson(nullptr);
                    });
    std::vector<runtime::Job> files;
    DispatcherThreads threads;
    // Blocking work and the files pool that takes closes must not be used here; document_files
    // receives the runner for the document's files lane.
    threads.blocking = [](runtime::Job) { ADD_FAILURE() << "a files call went to the blocking pool"; };
    threads.files = [](runtime::Job) { ADD_FAILURE() << "a write went where closes go"; };
    threads.document_files = [&files](const std::string&, runtime::Job runner) { files.push_back(std::move(runner)); };
    Dispatcher dispatcher(table, std::move(threads));
    std::vector<std::string> read;
    auto dispatch = [&](const char* n, bool read_already) {
        auto recorded = make_call("desktop_download_write", Json{{"handle", "h"}, {"n", n}});
        if (read_already) {
            // 16 MiB with no hook stands for a call the shell has already read.
            recorded.call.unread_bytes = 16u << 20;
        } else {
            recorded.call.unread_bytes = 100;
            recorded.call.read_payload = [n, &read](shell::CommandCall&) -> Status {
                read.push_back(n);
                return {};
            };
        }
        EXPECT_TRUE(dispatcher.invoke_dispatch(recorded.call));
        return recorded.responder;
    };
    dispatch("1", false);
    dispatch("2", true);
    const auto behind = dispatch("3", false);
    // Only calls 1 and 3 are read, each during its own invoke_dispatch, while call 2 keeps its
    // place between them.
    EXPECT_EQ(read, (std::vector<std::string>{"1", "3"}));
    // All three calls share the lane for handle h, so one runner is handed over and runs them in
    // order.
    ASSERT_EQ(files.size(), 1u);
    files[0]();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(show(behind->wait()), "ok:null");
}

// With the real pools: more files calls stuck than there are workers hold
// no other files call, no blocking call and no task.
TEST(Dispatcher, StuckFilesCallsHoldNothingElse) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    table.add_files("desktop_open_file", unordered(), [released](const shell::CommandCall&) -> Answer {
        return OrderedJson(released.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    });
    table.add_files("desktop_read_file_chunk", order_by_text("handle"),
                    [](const shell::CommandCall&) -> Answer { return OrderedJson("read"); });
    table.add("get_config", CommandKind::Blocking, [](const shell::CommandCall&) -> Answer { return OrderedJson("config"); });
    table.add("open_session", CommandKind::Task, [](const shell::CommandCall&) -> Answer { return OrderedJson("session"); });
    Dispatcher dispatcher(table);
    std::vector<std::shared_ptr<test::RecordingResponder>> stuck;
    // At least four more stuck calls than there are hardware threads, so a pool sized to the core
    // count would be full if the other calls shared it.
    const unsigned count = std::max(1u, std::thread::hardware_concurrency()) + 4;
    for (unsigned i = 0; i < count; ++i) {
        auto recorded = make_call("desktop_open_file", Json::object(), "main");
        EXPECT_TRUE(dispatcher.invoke_dispatch(recorded.call));
        stuck.push_back(recorded.responder);
    }
    struct Case {
        const char* command;
        const char* window;
        const char* answer;
    };
    const Case cases[] = {
        {"desktop_read_file_chunk", "main", "ok:\"read\""},
        {"desktop_read_file_chunk", "session", "ok:\"read\""},
        {"get_config", "main", "ok:\"config\""},
        {"open_session", "session", "ok:\"session\""},
    };
    for (const auto& c : cases) {
        // Each case names handle h; a chunk read from two windows, a blocking call and a task must
        // each answer while the opens are stuck.
        auto recorded = make_call(c.command, Json{{"handle", "h"}}, c.window);
        EXPECT_TRUE(dispatcher.invoke_dispatch(recorded.call));
        EXPECT_EQ(show(recorded.responder->wait()), c.answer) << c.command << " " << c.window;
    }
    // None of the stuck opens has answered before release.
    for (const auto& answer : stuck) EXPECT_EQ(answer->count(), 0);
    release.set_value();
    for (const auto& answer : stuck) EXPECT_EQ(show(answer->wait()), "ok:true");
}

// With the real pools: 600 stuck opens from one window, or 150 from each of
// four, fill no more than their documents' shares of the file pool: another
// window's open answers at once, and so do the stuck windows' own closes,
// which wait in no share. Each document's queued opens run once its stuck
// ones end.
TEST(Dispatcher, StuckOpensHoldOnlyTheirDocumentsShare) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> stuck_running{0};
    // Only opens whose path is "stuck" block; the rest answer "local" at once, and stuck_running
    // counts how many stuck opens have started.
    table.add_files("desktop_open_file", unordered(), [&released, &stuck_running](const shell::CommandCall& call) -> Answer {
        if (call.args().text("path").value_or("") != "stuck") return OrderedJson("local");
        ++stuck_running;
        return OrderedJson(released.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    });
    table.add_files(
        "desktop_release_file_handles", unordered(),
        [](const shell::CommandCall&) -> Answer { return OrderedJson("released"); }, FileShare::Close);
    table.add_files(
        "desktop_download_finish", order_by_text("handle"),
        [](const shell::CommandCall&) -> Answer { return OrderedJson("finished"); }, FileShare::Close);
    Dispatcher dispatcher(table);
    struct Case {
        const char* name;
        std::vector<std::string> windows;  // each makes 600 / size stuck opens
    };
    const Case cases[] = {{"one window", {"w1"}}, {"four windows", {"w1", "w2", "w3", "w4"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The promise and its shared future are replaced for each case, since a promise can be set
        // only once; the handler captures released by reference and so waits on the new one.
        release = std::promise<void>();
        released = release.get_future().share();
        stuck_running = 0;
        std::vector<std::shared_ptr<test::RecordingResponder>> stuck;
        for (const std::string& window : c.windows) {
            // 600 opens in all: 600 from one window, or 150 from each of four.
            for (std::size_t i = 0; i < 600 / c.windows.size(); ++i) {
                auto recorded = make_call("desktop_open_file", Json{{"path", "stuck"}}, window);
                EXPECT_TRUE(dispatcher.invoke_dispatch(recorded.call));
                stuck.push_back(recorded.responder);
            }
        }
        const struct {
            const char* command;
            std::string window;
            const char* answer;
        } others[] = {
            {"desktop_open_file", "w5", "ok:\"local\""},
            {"desktop_release_file_handles", "w1", "ok:\"released\""},
            {"desktop_download_finish", c.windows.back(), "ok:\"finished\""},
        };
        for (const auto& other : others) {
            auto recorded = make_call(other.command, Json{{"path", "local"}, {"handle", "h"}}, other.window);
            EXPECT_TRUE(dispatcher.invoke_dispatch(recorded.call));
            EXPECT_EQ(show(recorded.responder->wait()), other.answer) << other.command << " " << other.window;
        }
        // The most stuck opens that may be running: kFileThreadsPerOwner for each window, but
        // never more than the 600 made.
        const int shares = static_cast<int>(std::min<std::size_t>(c.windows.size() * runtime::kFileThreadsPerOwner,
                                                                  600));
        // Checked only after the other calls have answered, which gives extra stuck opens time to
        // start if a share were not kept.
        EXPECT_LE(stuck_running.load(), shares) << "no document holds more than its share";
        release.set_value();
        for (const auto& answer : stuck) EXPECT_EQ(show(answer->wait()), "ok:true");
    }
}

// A call checked on arrival may wait behind a long call of its page, or for
// a worker; when its turn comes the caller's rights are checked again, and a
// withdrawn right refuses it with the check's own text, the command unrun.
struct Rights {
    std::atomic<bool> withdrawn{false};
    std::atomic<int> checks{0};
    // guard installs a recheck that counts each run and fails with the ACL text once withdrawn is
    // set.
    void guard(shell::CommandCall& call) {
        call.recheck = [this]() -> Status {
            ++checks;
            if (withdrawn) return fail("Command desktop_mkdir_p not allowed by ACL");
            return {};
        };
    }
};

TEST(Dispatcher, ACallQueuedBehindALongOneRunsOnlyIfItsRightsStillHold) {
    Rights rights;
    CommandTable table;
    std::atomic<int> made{0};
    // The long call during which a panel change withdraws the page's rights.
    table.add("desktop_walk_paths", CommandKind::Blocking, [&rights](const shell::CommandCall&) -> Answer {
        rights.withdrawn = true;
        return OrderedJson(nullptr);
    });
    table.add("desktop_mkdir_p", CommandKind::Blocking, [&made](const shell::CommandCall&) -> Answer {
        ++made;
        return OrderedJson(nullptr);
    });
    std::vector<runtime::Job> starts;
    Dispatcher dispatcher(table, [&starts](runtime::Job runner) { starts.push_back(std::move(runner)); });
    auto walk = make_call("desktop_walk_paths", Json::object());
    auto mkdir = make_call("desktop_mkdir_p", Json::object());
    for (auto* call : {&walk.call, &mkdir.call}) {
        // Both calls get the same document id, so they share one lane and mkdir waits behind the
        // walk.
        call->document = shell::DocumentId{1, 1};
        rights.guard(*call);
    }
    ASSERT_TRUE(dispatcher.invoke_dispatch(walk.call));
    ASSERT_TRUE(dispatcher.invoke_dispatch(mkdir.call));
    // Nothing is rechecked during dispatch; both rechecks happen inside the lane.
    EXPECT_EQ(rights.checks, 0);
    ASSERT_EQ(starts.size(), 1u);
    // The lane runs the walk, which withdraws the rights, then rechecks mkdir and refuses it
    // without running it.
    starts[0]();
    EXPECT_EQ(show(walk.responder->wait()), "ok:null");
    EXPECT_EQ(show(mkdir.responder->wait()), "error:Command desktop_mkdir_p not allowed by ACL");
    EXPECT_EQ(mkdir.responder->count(), 1);
    EXPECT_EQ(made, 0);
    // Two rechecks: the walk's, which passed, and mkdir's, which failed.
    EXPECT_EQ(rights.checks, 2);
}

TEST(Dispatcher, ATaskRunsOnlyIfItsRightsStillHoldWhenItStarts) {
    Rights rights;
    CommandTable table;
    std::atomic<int> made{0};
    table.add("desktop_mkdir_p", CommandKind::Task, [&made](const shell::CommandCall&) -> Answer {
        ++made;
        return OrderedJson(nullptr);
    });
    Dispatcher dispatcher(table);
    auto allowed = make_call("desktop_mkdir_p", Json::object());
    auto refused = make_call("desktop_mkdir_p", Json::object());
    rights.guard(allowed.call);
    rights.guard(refused.call);
    ASSERT_TRUE(dispatcher.invoke_dispatch(allowed.call));
    EXPECT_EQ(show(allowed.responder->wait()), "ok:null");
    // Rights are withdrawn between the two dispatches, so the second task's recheck at its start
    // refuses it.
    rights.withdrawn = true;
    ASSERT_TRUE(dispatcher.invoke_dispatch(refused.call));
    EXPECT_EQ(show(refused.responder->wait()), "error:Command desktop_mkdir_p not allowed by ACL");
    EXPECT_EQ(made, 1);
}

// A window closed with calls still queued behind a long one, and a new window
// with the same label: the new page's calls have their own lane and do not
// wait for the old queue.
TEST(Dispatcher, APageNeverWaitsOnTheQueueOfAClosedWindowWithItsLabel) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    table.add("desktop_walk_paths", CommandKind::Blocking, [released](const shell::CommandCall&) -> Answer {
        return OrderedJson(released.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    });
    table.add("desktop_list_directory", CommandKind::Blocking,
              [](const shell::CommandCall& call) -> Answer { return OrderedJson(call.document_key()); });
    Dispatcher dispatcher(table);
    auto walk = make_call("desktop_walk_paths", Json::object(), "session-a");
    walk.call.document = shell::DocumentId{1, 1};
    auto behind = make_call("desktop_list_directory", Json::object(), "session-a");
    behind.call.document = walk.call.document;
    auto reopened = make_call("desktop_list_directory", Json::object(), "session-a");
    // Same label but a new document id, standing for the reopened window.
    reopened.call.document = shell::DocumentId{2, 1};
    ASSERT_TRUE(dispatcher.invoke_dispatch(walk.call));
    ASSERT_TRUE(dispatcher.invoke_dispatch(behind.call));
    ASSERT_TRUE(dispatcher.invoke_dispatch(reopened.call));
    // The new page's call answers while the old document's walk still blocks, and the call queued
    // behind that walk has no answer yet.
    EXPECT_EQ(show(reopened.responder->wait()), "ok:\"2 1\"");
    EXPECT_EQ(behind.responder->count(), 0);
    release.set_value();
    EXPECT_EQ(show(walk.responder->wait()), "ok:true");
    EXPECT_EQ(show(behind.responder->wait()), "ok:\"1 1\"");
}

// The payload arrives unread: it is read where the command runs (inline for
// a UI route, on the worker or the lane otherwise, never in the dispatcher's
// call for those), after a waiting call's rights are checked again; an
// unreadable payload answers the call and the command does not run.
TEST(Dispatcher, ReadsThePayloadWhereTheCommandRunsAndAfterTheRecheck) {
    // The same three calls run once for each kind.
    for (const CommandKind kind : {CommandKind::Ui, CommandKind::Task, CommandKind::Blocking}) {
        SCOPED_TRACE(static_cast<int>(kind));
        CommandTable table;
        std::atomic<int> ran{0};
        table.add("desktop_mkdir_p", kind, [&ran](const shell::CommandCall& call) -> Answer {
            ++ran;
            return OrderedJson(call.args().text("path").value_or("<none>"));
        });
        std::vector<runtime::Job> starts;
        Dispatcher dispatcher(table, [&starts](runtime::Job runner) { starts.push_back(std::move(runner)); });
        // Set while the dispatcher's call runs on this thread.
        std::atomic<bool> dispatching{false};
        const auto dispatching_thread = std::this_thread::get_id();
        std::mutex mutex;
        std::vector<std::string> steps;
        auto step = [&](std::string what) {
            std::lock_guard lock(mutex);
            steps.push_back(std::move(what));
        };
        auto prepared = [&](std::string text, bool allowed) {
            auto recorded = make_call("desktop_mkdir_p", Json::object());
            recorded.call.recheck = [&step, allowed]() -> Status {
                step("recheck");
                if (!allowed) return fail("Command desktop_mkdir_p not allowed by ACL");
                return {};
            };
            recorded.call.read_payload = [&, text](shell::CommandCall& call) -> Status {
                // A read counts as in dispatch only while invoke_dispatch runs on the test thread;
                // for non-UI kinds that is recorded as a different step, so a read in the wrong
                // place shows in the list.
                const bool in_dispatch = dispatching && std::this_thread::get_id() == dispatching_thread;
                step(in_dispatch && kind != CommandKind::Ui ? "read in dispatch" : "read");
                auto parsed = parse_json(text);
                if (!parsed) return fail("invalid args: the message is not well-formed JSON text");
                call.payload = (*parsed)["args"];
                return {};
            };
            return recorded;
        };
        auto run = [&](test::RecordedCall& recorded) {
            dispatching = true;
            // Collected runners start only after invoke_dispatch returns, so a read made during
            // them takes place outside the dispatcher's call.
            ASSERT_TRUE(dispatcher.invoke_dispatch(recorded.call));
            dispatching = false;
            for (auto& start : starts) start();
            starts.clear();
        };
        auto good = prepared(R"({"args":{"path":"/tmp/x"}})", true);
        run(good);
        EXPECT_EQ(show(good.responder->wait()), "ok:\"/tmp/x\"");
        // The payload is cut short and fails to parse: the call is answered with the parse error,
        // the command does not run, and ran stays at 1 from the good call.
        auto unreadable = prepared("{\"args\":", true);
        run(unreadable);
        EXPECT_EQ(show(unreadable.responder->wait()),
                  "error:invalid args: the message is not well-formed JSON text");
        // The same unreadable payload, now refused: for Task and Blocking the recheck fails first
        // and the read never happens.
        auto refused = prepared("{\"args\":", false);
        run(refused);
        const std::string refusal = show(refused.responder->wait());
        EXPECT_EQ(ran, 1);
        std::lock_guard lock(mutex);
        if (kind == CommandKind::Ui) {
            // Checked just now, by the channel: nothing to check again.
            EXPECT_EQ(refusal, "error:invalid args: the message is not well-formed JSON text");
            // A UI call is not rechecked, so the refused call's payload is still read and its
            // parse error is the answer.
            EXPECT_EQ(steps, (std::vector<std::string>{"read", "read", "read"}));
        } else {
            // The refused call's payload is never read.
            EXPECT_EQ(refusal, "error:Command desktop_mkdir_p not allowed by ACL");
            // A recheck and then a read for each of the first two calls, then a lone recheck for
            // the refused one.
            EXPECT_EQ(steps, (std::vector<std::string>{"recheck", "read", "recheck", "read", "recheck"}));
        }
    }
}

TEST(Dispatcher, BytesPayloadReachesTheRoute) {
    CommandTable table;
    table.add("get_config", CommandKind::Ui, [](const shell::CommandCall& call) -> Answer {
        // get_if yields the payload's Bytes alternative; an answer of -1 would mean it arrived as
        // something else.
        const auto* bytes = std::get_if<Bytes>(&call.payload);
        return OrderedJson(bytes ? static_cast<int>(bytes->size()) : -1);
    });
    Dispatcher dispatcher(table);
    auto [call, responder] = make_call("get_config", Bytes{1, 2, 3});
    EXPECT_TRUE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(show(responder->wait()), "ok:3");
}

}  // namespace
}  // namespace mv
