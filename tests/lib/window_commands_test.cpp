/*
 * Tests the commands that pages call through the fixture's call, which answers with "ok:…" or
 * "error:…" text. They close the calling window, open session windows keyed by a device id, and
 * open the settings window. Each test saves or omits a panel configuration, then checks the
 * shell's log of build, navigate, focus and close actions. Closes are only posted, so a test runs
 * pump before checking which windows remain.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/app_fixture.hpp"
#include "lib/main_window.hpp"

namespace mv {
namespace {

class WindowCommands : public test::AppFixture {
protected:
    // Writes a configuration that holds only server_url.
    void save_panel(const std::string& server_url) {
        test::write_file(config_file(), R"({"server_url":")" + server_url + R"("})");
    }
};

TEST_F(WindowCommands, CloseCurrentWindowPostsTheCloseAndAnswersNull) {
    shell.add_window("main");
    shell.add_window("session-abc");
    // Any payload, a byte buffer too.
    EXPECT_EQ(call("close_current_window", Bytes{}, "session-abc"), "ok:null");
    // Answered before the window goes.
    EXPECT_TRUE(shell.has_window("session-abc"));
    // pump applies the posted close, which removes only the calling window.
    shell.pump();
    EXPECT_FALSE(shell.has_window("session-abc"));
    EXPECT_TRUE(shell.has_window("main"));
}

// A session's way back to the devices when the main window has gone: the
// main window comes back on the dashboard before the session window goes.
TEST_F(WindowCommands, CloseCurrentWindowOfASessionWithoutMainOpensTheDashboard) {
    struct Case {
        const char* name;
        const char* config;  // nullptr: none saved
        std::vector<std::string> log;
    };
    // With a saved panel, the main window is built on its dashboard before the session closes.
    // Without one, only the close happens and no main window comes back.
    const Case cases[] = {
        {"saved panel", R"({"server_url":"http://127.0.0.1:8080"})",
         {"build main http://127.0.0.1:8080/remote", "close session-abc"}},
        {"no panel", nullptr, {"close session-abc"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(config_file().parent_path());
        if (c.config != nullptr) test::write_file(config_file(), c.config);
        shell.close("main");
        shell.pump();
        shell.add_window("session-abc");
        shell.clear_log();
        EXPECT_EQ(call("close_current_window", Json::object(), "session-abc"), "ok:null") << c.name;
        // The log can fill after the call returns, so the test polls for up to 30 seconds in 5 ms
        // steps until the expected number of entries appears.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shell.log().size() < c.log.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(shell.log(), c.log) << c.name;
        shell.pump();
        EXPECT_FALSE(shell.has_window("session-abc")) << c.name;
        EXPECT_EQ(shell.has_window("main"), c.config != nullptr) << c.name;
    }
}

// The main and session windows offer the settings in their context menu;
// the settings window itself does not.
TEST_F(WindowCommands, MainAndSessionWindowsOfferClientSettings) {
    save_panel("http://127.0.0.1:8080");
    // Opens the main window on the dashboard and then a session, so both windows exist before
    // their menus are checked.
    ASSERT_TRUE(windows::show_main_window(shell, windows::MainWindowTarget::external("http://127.0.0.1:8080/remote")));
    EXPECT_EQ(call("open_session", Json{{"deviceId", "dev-1"}}), "ok:null");
    for (const char* label : {"main", "session-dev-1"}) {
        shell.clear_log();
        auto spec = shell.window(label);
        ASSERT_TRUE(spec) << label;
        ASSERT_EQ(spec->menu_commands.size(), 1u) << label;
        EXPECT_EQ(spec->menu_commands[0].label, "Client settings…");
        // The command runs twice to show the settings window is built the first time and only
        // focused the second.
        spec->menu_commands[0].run();
        spec->menu_commands[0].run();
        // Built once, then focused.
        EXPECT_EQ(shell.log(), (std::vector<std::string>{"build settings mirovane://localhost/settings.html",
                                                          "focus settings"}))
            << label;
        shell.close("settings");
        shell.pump();
    }
    EXPECT_EQ(call("open_settings"), "ok:null");
    // The settings window offers no menu command, so it cannot reopen itself.
    EXPECT_TRUE(shell.window("settings")->menu_commands.empty());
}

TEST_F(WindowCommands, CloseCurrentWindowReportsAFailedPost) {
    shell.add_window("main");
    // With the shell stopped, posting the close fails, and that error becomes the call's answer.
    shell.stopped = true;
    EXPECT_EQ(call("close_current_window"), "error:the event loop is not running");
}

TEST_F(WindowCommands, OpenSessionArgumentRules) {
    // The trailing double slash is dropped when session addresses are built, as the expected URLs
    // show.
    save_panel("http://127.0.0.1:8080//");
    const std::string id64(64, 'a');
    struct Case {
        const char* name;
        Payload args;
        std::string answer;
        std::string built;  // the session window built, or nothing
        std::string title;
    };
    // The id may come as deviceId or device_id. A deviceName that is empty or not a string falls
    // back to the id, and the camelCase key is taken even when it is not a string. Ids need 3 to
    // 64 ASCII letters, digits, '-' or '_'. A non-string deviceId, an array or a byte payload each
    // give "deviceId is required".
    const Case cases[] = {
        {"camelCase", Json{{"deviceId", "dev-1"}, {"deviceName", "Office"}}, "ok:null",
         "build session-dev-1 http://127.0.0.1:8080/remote/dev-1", "Remote \u2013 Office"},
        {"snake_case", Json{{"device_id", "dev_2"}, {"device_name", "Lab"}}, "ok:null",
         "build session-dev_2 http://127.0.0.1:8080/remote/dev_2", "Remote \u2013 Lab"},
        {"empty name", Json{{"deviceId", "dev-3"}, {"deviceName", ""}}, "ok:null",
         "build session-dev-3 http://127.0.0.1:8080/remote/dev-3", "Remote \u2013 dev-3"},
        {"camel name wins", Json{{"deviceId", "dev-4"}, {"deviceName", 5}, {"device_name", "x"}},
         "ok:null", "build session-dev-4 http://127.0.0.1:8080/remote/dev-4", "Remote \u2013 dev-4"},
        {"64 characters", Json{{"deviceId", id64}}, "ok:null",
         "build session-" + id64 + " http://127.0.0.1:8080/remote/" + id64, "Remote \u2013 " + id64},
        {"65 characters", Json{{"deviceId", id64 + "a"}}, "error:Invalid device ID", "", ""},
        {"two characters", Json{{"deviceId", "ab"}}, "error:Invalid device ID", "", ""},
        {"empty", Json{{"deviceId", ""}}, "error:Invalid device ID", "", ""},
        {"leading blank", Json{{"deviceId", " abc"}}, "error:Invalid device ID", "", ""},
        {"non-ASCII", Json{{"deviceId", "ab\xC3\xA9"}}, "error:Invalid device ID", "", ""},
        {"number", Json{{"deviceId", 123456}, {"device_id", "dev-5"}}, "error:deviceId is required", "", ""},
        {"null", Json{{"deviceId", nullptr}}, "error:deviceId is required", "", ""},
        {"missing", Json{{"deviceName", "x"}}, "error:deviceId is required", "", ""},
        {"array", Json::array({"dev-6"}), "error:deviceId is required", "", ""},
        {"bytes", Bytes{1, 2}, "error:deviceId is required", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.clear_log();
        EXPECT_EQ(call("open_session", c.args, "main"), c.answer);
        if (c.built.empty()) {
            EXPECT_TRUE(shell.log().empty());
            continue;
        }
        ASSERT_EQ(shell.log(), std::vector<std::string>{c.built});
        // The label is the text between "build " (6 characters) and the next space, such as
        // "session-dev-1".
        auto label = c.built.substr(6, c.built.find(' ', 6) - 6);
        auto window = shell.window(label);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->title, c.title);
        EXPECT_EQ(window->init_scripts.size(), 1u);
    }
}

TEST_F(WindowCommands, OpenSessionNeedsASavedPanel) {
    // "ab" fails as an invalid id even with no panel saved, so the id is checked before the
    // configuration is read.
    EXPECT_EQ(call("open_session", Json{{"deviceId", "abc"}}), "error:Server URL is not configured");
    EXPECT_EQ(call("open_session", Json{{"deviceId", "ab"}}), "error:Invalid device ID");
    // Read before the window is looked up: an open window is not focused.
    shell.add_window("session-abc");
    EXPECT_EQ(call("open_session", Json{{"deviceId", "abc"}}), "error:Server URL is not configured");
    // A configuration that does not parse gives an error answer, and no window is built or
    // focused.
    test::write_file(config_file(), "not json");
    EXPECT_TRUE(call("open_session", Json{{"deviceId", "abc"}}).starts_with("error:"));
    EXPECT_TRUE(shell.log().empty());
    // A saved address with no scheme passes the configuration read but fails when the session
    // address is built.
    save_panel("panel without scheme");
    shell.close("session-abc");
    shell.pump();
    EXPECT_EQ(call("open_session", Json{{"deviceId", "abc"}}), "error:Failed to build session URL");
}

TEST_F(WindowCommands, OpenSessionFocusesAnOpenSession) {
    save_panel("https://p.example");
    // The second call only focuses the open session, so its title keeps the first name.
    EXPECT_EQ(call("open_session", Json{{"deviceId", "abc"}, {"deviceName", "One"}}), "ok:null");
    EXPECT_EQ(call("open_session", Json{{"deviceId", "abc"}, {"deviceName", "Two"}}), "ok:null");
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"build session-abc https://p.example/remote/abc",
                                                      "focus session-abc"}));
    EXPECT_EQ(shell.window("session-abc")->title, "Remote \u2013 One");
}

TEST_F(WindowCommands, OpenSettingsBuildsOnceThenFocuses) {
    // Any payload is accepted. Once the settings window is closed and the shell stopped, the build
    // error is the answer.
    EXPECT_EQ(call("open_settings", Bytes{}), "ok:null");
    EXPECT_EQ(call("open_settings"), "ok:null");
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"build settings mirovane://localhost/settings.html",
                                                      "focus settings"}));
    shell.close("settings");
    shell.pump();
    shell.stopped = true;
    EXPECT_EQ(call("open_settings"), "error:the event loop is not running");
}

}  // namespace
}  // namespace mv
