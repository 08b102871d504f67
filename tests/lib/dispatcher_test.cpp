#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/call_recorder.hpp"
#include "lib/command_names.hpp"
#include "lib/fake_shell.hpp"

namespace mv {
namespace {

using test::make_call;
using test::show;

// A table in which every one of the 41 commands answers with its own name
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
