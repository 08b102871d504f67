#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/call_recorder.hpp"
#include "lib/command_names.hpp"
#include "lib/fake_shell.hpp"

namespace mv {
namespace {

using test::make_call;
using test::show;

// A table in which every command answers with its own name
// and the thread it ran on.
CommandTable echo_table(std::atomic<int>& runs) {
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

TEST(FindCommand, FindsEachOfTheFortyOneNames) {
    std::set<std::string_view> seen;
    for (std::string_view name : kCommandNames) {
        auto found = find_command(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(*found, name);
        EXPECT_GE(name.size(), 8u);
        EXPECT_LE(name.size(), 34u);
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 41u);
}

TEST(FindCommand, RefusesNearMisses) {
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
    EXPECT_FALSE(find_command(std::string_view("get_config\0", 11)));
    for (std::size_t length : {0u, 7u, 9u, 24u, 25u, 26u, 27u, 33u, 35u, 200u}) {
        EXPECT_FALSE(find_command(std::string(length, 'a'))) << length;
    }
}

class DispatcherTest : public ::testing::Test {
protected:
    std::atomic<int> runs{0};
    CommandTable table = echo_table(runs);
    test::FakeShell shell;
    Dispatcher dispatcher{table, shell};
};

TEST_F(DispatcherTest, RoutesEveryNameToItsOwnRoute) {
    for (std::string_view name : kCommandNames) {
        if (name == "close_current_window") continue;
        auto [call, responder] = make_call(std::string(name), Json::object());
        EXPECT_TRUE(dispatcher.invoke_dispatch(call)) << name;
        EXPECT_EQ(show(responder->wait()), "ok:\"" + std::string(name) + "\"");
        EXPECT_EQ(responder->count(), 1);
    }
    EXPECT_EQ(runs, 40);
}

TEST_F(DispatcherTest, UnknownNameIsNotHandledAndNotAnswered) {
    for (const char* name : {"Get_config", "get_config ", "get_configx", "", "nothing_at_all"}) {
        auto [call, responder] = make_call(name, Json::object());
        EXPECT_FALSE(dispatcher.invoke_dispatch(call)) << name;
        EXPECT_EQ(responder->count(), 0);
    }
    EXPECT_EQ(runs, 0);
}

TEST(Dispatcher, CommandWithoutRouteIsNotHandled) {
    CommandTable empty;
    test::FakeShell shell;
    Dispatcher dispatcher(empty, shell);
    auto [call, responder] = make_call("get_config", Json::object());
    EXPECT_FALSE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(responder->count(), 0);
}

TEST(Dispatcher, TaskRouteRunsDetachedOnAWorker) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto ui_thread = std::this_thread::get_id();
    table.add("sign_out", CommandKind::Task, [&](const shell::CommandCall&) -> Answer {
        released.wait();
        return OrderedJson(std::this_thread::get_id() != ui_thread);
    });
    test::FakeShell shell;
    Dispatcher dispatcher(table, shell);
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
    test::FakeShell shell;
    Dispatcher dispatcher(table, shell, [&runners](runtime::Job runner) { runners.push_back(std::move(runner)); });
    auto walk = make_call("desktop_walk_paths", Json::object(), "main");
    auto discover = make_call("discover_servers", Json::object(), "session-a");
    auto list = make_call("desktop_list_directory", Json::object(), "main");
    EXPECT_TRUE(dispatcher.invoke_dispatch(walk.call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(discover.call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(list.call));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(walk.responder->count() + discover.responder->count() + list.responder->count(), 0);
    ASSERT_EQ(runners.size(), 2u);  // one per window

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
    table.add("discover_servers", CommandKind::Blocking, [released](const shell::CommandCall&) -> Answer {
        return OrderedJson(released.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    });
    table.add("get_config", CommandKind::Blocking, [dispatching_thread](const shell::CommandCall&) -> Answer {
        return OrderedJson(std::this_thread::get_id() != dispatching_thread);
    });
    test::FakeShell shell;
    Dispatcher dispatcher(table, shell);
    auto [long_call, long_answer] = make_call("discover_servers", Json::object(), "main");
    auto [small_call, small_answer] = make_call("get_config", Json::object(), "settings");
    EXPECT_TRUE(dispatcher.invoke_dispatch(long_call));
    EXPECT_TRUE(dispatcher.invoke_dispatch(small_call));
    EXPECT_EQ(show(small_answer->wait()), "ok:true");
    EXPECT_EQ(long_answer->count(), 0);
    release.set_value();
    EXPECT_EQ(show(long_answer->wait()), "ok:true");
}

TEST(Dispatcher, BytesPayloadReachesTheRoute) {
    CommandTable table;
    table.add("get_config", CommandKind::Ui, [](const shell::CommandCall& call) -> Answer {
        const auto* bytes = std::get_if<Bytes>(&call.payload);
        return OrderedJson(bytes ? static_cast<int>(bytes->size()) : -1);
    });
    test::FakeShell shell;
    Dispatcher dispatcher(table, shell);
    auto [call, responder] = make_call("get_config", Bytes{1, 2, 3});
    EXPECT_TRUE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(show(responder->wait()), "ok:3");
}

TEST_F(DispatcherTest, CloseCurrentWindowPostsTheCloseAndAnswersNull) {
    shell.add_window("main");
    shell.add_window("session-abc");
    auto [call, responder] = make_call("close_current_window", Bytes{}, "session-abc");
    EXPECT_TRUE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(show(responder->wait()), "ok:null");
    // Answered before the window goes.
    EXPECT_TRUE(shell.has_window("session-abc"));
    shell.pump();
    EXPECT_FALSE(shell.has_window("session-abc"));
    EXPECT_TRUE(shell.has_window("main"));
}

TEST_F(DispatcherTest, CloseCurrentWindowReportsAFailedPost) {
    shell.add_window("main");
    shell.stopped = true;
    auto [call, responder] = make_call("close_current_window", Json::object());
    EXPECT_TRUE(dispatcher.invoke_dispatch(call));
    EXPECT_EQ(show(responder->wait()), "error:the event loop is not running");
}

}  // namespace
}  // namespace mv
