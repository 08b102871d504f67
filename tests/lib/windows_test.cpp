/*
 * Tests the window helpers that need no running app. It covers the page addresses derived from a
 * panel address, the device-id rule, and the specs for the main, session and settings windows. It
 * also checks that the desktop script is embedded whole. With FakeShell, which logs each action
 * and applies closes on pump, it checks showing the main window, closing session windows and
 * clearing browsing data.
 */
#include <gtest/gtest.h>

#include "lib/desktop_script.hpp"
#include "lib/fake_shell.hpp"
#include "lib/main_window.hpp"
#include "lib/page_addresses.hpp"
#include "lib/window_specs.hpp"
#include "lib/window_sweeps.hpp"

namespace mv::windows {
namespace {

// Turns a Result into its value or "error:" plus its text, so successes and failures compare as
// plain strings.
std::string show(const Result<std::string>& r) { return r ? *r : "error:" + r.error(); }

TEST(PageAddresses, BuildsFromThePanelAddress) {
    struct Case {
        const char* server_url;
        const char* dashboard;
        const char* session;  // device "abc"
        const char* login;
    };
    // Addresses are normalised: trailing slashes are dropped, scheme and host are lowercased, and
    // the default port 443 is removed. IPv6 brackets and a base path are kept, so "/base" comes
    // before "/remote".
    const Case cases[] = {
        {"https://panel.example", "https://panel.example/remote",
         "https://panel.example/remote/abc", "https://panel.example/remote/login"},
        {"https://panel.example//", "https://panel.example/remote",
         "https://panel.example/remote/abc", "https://panel.example/remote/login"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/remote",
         "http://127.0.0.1:8080/remote/abc", "http://127.0.0.1:8080/remote/login"},
        {"HTTPS://Panel.Example:443", "https://panel.example/remote",
         "https://panel.example/remote/abc", "https://panel.example/remote/login"},
        {"http://[::1]:9000/", "http://[::1]:9000/remote", "http://[::1]:9000/remote/abc",
         "http://[::1]:9000/remote/login"},
        {"https://panel.example/base", "https://panel.example/base/remote",
         "https://panel.example/base/remote/abc", "https://panel.example/base/remote/login"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(dashboard_url(c.server_url)), c.dashboard) << c.server_url;
        EXPECT_EQ(show(session_url(c.server_url, "abc")), c.session) << c.server_url;
        EXPECT_EQ(show(login_url(c.server_url)), c.login) << c.server_url;
    }
}

TEST(PageAddresses, ReportsTheirOwnTexts) {
    // The bad inputs are: no scheme, empty text, a bare slash, a space in the host and an unclosed
    // IPv6 bracket. The dashboard and session builders replace the cause with their own fixed
    // text.
    for (const char* bad : {"panel.example", "", "/", "https://exa mple.com", "http://[::1"}) {
        EXPECT_EQ(show(dashboard_url(bad)), "error:Failed to build dashboard URL") << bad;
        EXPECT_EQ(show(session_url(bad, "abc")), "error:Failed to build session URL") << bad;
        // The login page passes the parser's own message on.
        auto login = login_url(bad);
        ASSERT_FALSE(login) << bad;
        EXPECT_FALSE(login.error().empty());
    }
}

TEST(DeviceIds, FollowTheRule) {
    struct Case {
        std::string id;
        bool valid;
    };
    // Valid ids have 3 to 64 characters, each an ASCII letter, digit, '-' or '_'.
    const Case cases[] = {
        {"abc", true},
        {"ab", false},
        {"", false},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"A-b_9", true},
        {" abc", false},
        {"abc ", false},
        {"ab.c", false},
        {"ab/c", false},
        {"\xC3\xA9t\xC3\xA9", false},  // "été": letters outside ASCII
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_device_id(c.id), c.valid) << '"' << c.id << '"';
}

TEST(WindowSpecs, MainSessionAndSettings) {
    auto main = main_window_spec("https://p.example/remote");
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Halvorsync Mirovane");
    EXPECT_EQ(main.url, "https://p.example/remote");
    EXPECT_EQ(std::tie(main.width, main.height), std::make_tuple(1280, 800));
    EXPECT_EQ(main.min_width, 900);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_TRUE(main.center);
    EXPECT_TRUE(main.file_drop_handler);

    // The session label is "session-" plus the id, and the title is "Remote – " plus the given
    // name. Unlike the main window, a session window is not centred.
    auto session = session_window_spec("dev-1", "https://p.example/remote/dev-1", "Office PC");
    EXPECT_EQ(session.label, "session-dev-1");
    EXPECT_EQ(session.title, "Remote \u2013 Office PC");
    EXPECT_EQ(std::tie(session.width, session.height), std::make_tuple(1280, 800));
    EXPECT_EQ(session.min_width, 900);
    EXPECT_FALSE(session.center);
    EXPECT_TRUE(session.file_drop_handler);

    auto settings = settings_window_spec("mirovane://localhost/settings.html");
    EXPECT_EQ(settings.label, "settings");
    EXPECT_EQ(settings.title, "Settings");
    EXPECT_EQ(std::tie(settings.width, settings.height), std::make_tuple(520, 680));
    EXPECT_EQ(settings.min_width, 400);
    EXPECT_EQ(settings.min_height, 500);
    EXPECT_FALSE(settings.center);
    EXPECT_FALSE(settings.file_drop_handler);
    EXPECT_TRUE(settings.init_scripts.empty());

    // Only the main and session windows get the desktop script, injected into the main frame
    // alone; the settings window gets none.
    for (const auto* spec : {&main, &session}) {
        ASSERT_EQ(spec->init_scripts.size(), 1u);
        EXPECT_EQ(spec->init_scripts[0].source, desktop_script());
        EXPECT_TRUE(spec->init_scripts[0].main_frame_only);
    }
    for (const auto* spec : {&main, &session, &settings}) {
        EXPECT_TRUE(spec->clipboard_access);
        EXPECT_FALSE(spec->background_throttling);
        EXPECT_TRUE(spec->devtools);
    }
}

TEST(DesktopScript, IsEmbeddedWhole) {
    std::string_view script = desktop_script();
    EXPECT_TRUE(script.find("__HALVORSYNC_MIROVANE_DESKTOP__") != std::string_view::npos);
    EXPECT_TRUE(script.find("mv-desk-native-drop") != std::string_view::npos);
    // The two markers and the closing text show that the script is present from start to end.
    EXPECT_TRUE(script.ends_with("})();\n"));
}

TEST(ShowMainWindow, BuildsWhenAbsentAndNavigatesWhenPresent) {
    test::FakeShell shell;
    // When no main window exists it is built with its one init script. Later calls navigate and
    // focus that same window instead of building another.
    ASSERT_TRUE(show_main_window(shell, MainWindowTarget::local_page("setup.html")));
    EXPECT_EQ(shell.log(), std::vector<std::string>{"build main mirovane://localhost/setup.html"});
    EXPECT_EQ(shell.window("main")->init_scripts.size(), 1u);

    shell.clear_log();
    ASSERT_TRUE(show_main_window(shell, MainWindowTarget::external("https://p.example/remote")));
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"navigate main https://p.example/remote",
                                                      "focus main"}));

    // A local page goes into the same window, which never closes.
    shell.clear_log();
    ASSERT_TRUE(show_main_window(shell, MainWindowTarget::local_page("setup.html")));
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"navigate main mirovane://localhost/setup.html",
                                                      "focus main"}));
}

TEST(ShowMainWindow, PassesTheShellsErrorOn) {
    test::FakeShell shell;
    shell.stopped = true;
    auto shown = show_main_window(shell, MainWindowTarget::external("https://p.example/remote"));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "the event loop is not running");
}

TEST(WindowSweeps, CloseOnlySessionWindows) {
    test::FakeShell shell;
    // With no windows, no action is logged.
    close_session_windows(shell);
    EXPECT_TRUE(shell.log().empty());
    // Only labels starting with "session-" are closed; "sessionless" lacks the hyphen and stays.
    // pump applies the closes, and the remaining labels come back sorted.
    for (const char* label : {"main", "settings", "session-a1b", "session-x_y", "sessionless"}) {
        shell.add_window(label);
    }
    close_session_windows(shell);
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"close session-a1b", "close session-x_y"}));
    shell.pump();
    EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"main", "sessionless", "settings"}));
}

// One store serves every webview: it is cleared once, however many windows
// there are (none included).
TEST(WindowSweeps, ClearBrowsingDataOnceForEveryWindow) {
    test::FakeShell shell;
    // Each call logs one "clear", even with no windows at all.
    EXPECT_TRUE(clear_browsing_data(shell));
    shell.add_window("main");
    shell.add_window("session-abc");
    shell.add_window("settings");
    EXPECT_TRUE(clear_browsing_data(shell));
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"clear", "clear"}));
    // A refused clear comes back wrapped as "Failed to clear browsing data: " plus the shell's
    // reason.
    shell.clear_fails = true;
    auto cleared = clear_browsing_data(shell);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Failed to clear browsing data: clearing refused");
}

}  // namespace
}  // namespace mv::windows
