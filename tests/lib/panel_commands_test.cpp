/*
 * Drives the set_server_url, sign_out and reset_client commands through the app fixture against a
 * FakeShell. Each test checks the answer together with its side effects: the configuration file's
 * exact text, the probes, grants and withdrawals the fixture records, and the shell's request log.
 * Some tests wrap app_.probe or set shell.on_clear to start a second command in the middle of the
 * first, which is how the rules between overlapping commands are exercised. Sweeps and closes are
 * posted to the shell, so their effect shows only after shell.pump().
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "lib/app_fixture.hpp"
#include "lib/panel_commands.hpp"

namespace mv {
namespace {

class PanelCommands : public test::AppFixture {
protected:
    PanelCommands() {
        add_panel("http://127.0.0.1:8080/", "http://127.0.0.1:8080");
        add_panel("http://127.0.0.2:8080", "http://127.0.0.2:8080");
    }
    // Reads the configuration back as raw text, so comparisons also pin the key order and
    // indentation of what the command writes.
    std::string saved() { return test::read_file(config_file()); }
};

// Trace: the typed address ends in a slash and reaches the probe as typed, but the saved
// server_url loses it; tls_strict and ui_lang are kept, discovered_via turns from env to manual,
// and config_version 1 is added.
TEST_F(PanelCommands, SetServerUrlProbesGrantsSavesAndShows) {
    test::write_file(config_file(),
                     R"({"server_url":"http://old","tls_strict":true,"discovered_via":"env","ui_lang":"de"})");
    shell.add_window("main", "http://old/remote");
    shell.add_window("session-abc");

    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.1:8080/"}}), "ok:null");
    EXPECT_EQ(recorded_probes(), std::vector<std::string>{"http://127.0.0.1:8080/ strict"});
    EXPECT_EQ(saved(),
              "{\n  \"config_version\": 1,\n  \"server_url\": \"http://127.0.0.1:8080\",\n"
              "  \"tls_strict\": true,\n  \"discovered_via\": \"manual\",\n  \"ui_lang\": \"de\"\n}");
    // Only the main window changes; sessions and browsing data stay.
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"navigate main http://127.0.0.1:8080/remote",
                                                      "focus main"}));

    // After the second change recorded_grants holds both origins, in call order.
    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.2:8080"}}), "ok:null");
    EXPECT_EQ(recorded_grants(),
              (std::vector<std::string>{"http://127.0.0.1:8080", "http://127.0.0.2:8080"}));
    EXPECT_TRUE(saved().find("\"server_url\": \"http://127.0.0.2:8080\"") != std::string::npos);
}

// Main is navigated and focused, helper and settings are not session windows and stay, and a
// session window is closed unless its page, or the address its error page names, is at the new
// panel.
TEST_F(PanelCommands, SetServerUrlWithdrawsTheEarlierPanelsAndClosesTheirSessions) {
    test::write_file(config_file(), R"({"server_url":"http://127.0.0.1:8080"})");
    withdrawn_origins = {"http://127.0.0.1:8080", "http://127.0.0.3"};
    shell.add_window("main", "http://127.0.0.1:8080/remote");
    shell.add_window("settings", "mirovane://localhost/settings.html");
    shell.add_window("session-old", "http://127.0.0.1:8080/remote/old");
    shell.add_window("session-third", "http://127.0.0.3/remote/x");
    shell.add_window("session-new", "http://127.0.0.2:8080/remote/new");
    shell.add_window("session-away", "https://elsewhere.example/");
    shell.add_window("session-blank");
    // Its url parameter names the earlier panel's address, so it is swept; session-error-new names
    // the new panel and stays.
    shell.add_window("session-error-old",
                     "mirovane://localhost/error.html?reason=no-answer&url=http%3A%2F%2F127.0.0.1%3A8080%2Fremote%2Fx");
    shell.add_window("session-error-new",
                     "mirovane://localhost/error.html?reason=timeout&url=http%3A%2F%2F127.0.0.2%3A8080%2Fremote%2Fy"
                     "&detail=no%20answer");
    shell.add_window("session-settings", "mirovane://localhost/settings.html");
    shell.add_window("helper", "http://127.0.0.1:8080/helper");

    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.2:8080"}}), "ok:null");
    // Withdrawn once the new panel is saved and granted.
    EXPECT_EQ(recorded_grants(), std::vector<std::string>{"http://127.0.0.2:8080"});
    EXPECT_EQ(recorded_withdrawals(), std::vector<std::string>{"all but http://127.0.0.2:8080"});
    // Every session window not at the new panel was opened for an earlier
    // one, whatever it shows; the error page counts as the address it names.
    // The sessions' pages are known on the UI thread only: the command, a
    // task, leaves the sweep to the loop.
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"navigate main http://127.0.0.2:8080/remote",
                                                      "focus main"}));
    // The first pump runs the sweep the command posted; FakeShell answers page_url only on the
    // thread that made it, the test thread here. Closes come out in label order because
    // window_labels walks a std::map.
    shell.pump();
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"navigate main http://127.0.0.2:8080/remote",
                                                      "focus main", "close session-away", "close session-blank",
                                                      "close session-error-old", "close session-old",
                                                      "close session-settings", "close session-third"}));
    // Each close is itself posted and erases its window only when run, so the labels shrink only
    // after this second pump.
    shell.pump();
    EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"helper", "main", "session-error-new",
                                                                "session-new", "settings"}));
}

TEST_F(PanelCommands, SetServerUrlWithdrawsNothingUnlessItSaved) {
    withdrawn_origins = {"http://127.0.0.1:8080"};
    shell.add_window("session-old", "http://127.0.0.1:8080/remote/old");
    // Not a panel: nothing granted, nothing withdrawn.
    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.3"}}), "error:Not a Halvorsync panel");
    // The save fails (a folder comes to stand at the file's path while the
    // probe runs): the earlier panel is still the saved one and keeps its
    // rights, and the address that was not saved gets none.
    auto probe = app_.probe;
    // The wrapper makes a directory at the configuration path before delegating, so the probe
    // succeeds but the write that follows fails, and the answer carries that write's OS error
    // text.
    app_.probe = [this, probe](std::string_view text, bool strict) {
        std::filesystem::create_directories(config_file());
        return probe(text, strict);
    };
    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.2:8080"}}),
              "error:Is a directory (os error 21)");
    // Nothing is granted, withdrawn or shown after the failed save, so all three come after
    // saving.
    EXPECT_TRUE(recorded_grants().empty());
    EXPECT_TRUE(recorded_withdrawals().empty());
    EXPECT_TRUE(shell.log().empty());
}

// With no main window the command builds one at the panel's remote page instead of navigating, and
// no focus request follows the build.
TEST_F(PanelCommands, SetServerUrlBuildsTheMainWindowWhenAbsent) {
    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.1:8080/"}}), "ok:null");
    EXPECT_EQ(shell.log(), std::vector<std::string>{"build main http://127.0.0.1:8080/remote"});
}

TEST_F(PanelCommands, SetServerUrlFailures) {
    struct Case {
        const char* name;
        std::string config;  // empty: no file
        Payload args;
        std::string answer;
        // Argument errors and an unreadable configuration stop before any probe, while a
        // well-formed address that is not a panel is probed once.
        int probes;
    };
    const Case cases[] = {
        {"missing url", "", Json::object(),
         "error:invalid args `url` for command `set_server_url`: command set_server_url missing "
         "required key url",
         0},
        {"bytes", "", Bytes{1},
         "error:invalid args `url` for command `set_server_url`: command set_server_url expected "
         "a value for key url but the IPC call used a bytes payload",
         0},
        {"not a panel", "", Json{{"url", "http://127.0.0.3"}}, "error:Not a Halvorsync panel", 1},
        {"malformed configuration", "{", Json{{"url", "http://127.0.0.1:8080/"}},
         "error:EOF while parsing an object at line 1 column 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file and writes its own configuration if it has one, so no
        // case's file carries over into the next.
        std::filesystem::remove(config_file());
        if (!c.config.empty()) test::write_file(config_file(), c.config);
        probes.clear();
        EXPECT_EQ(call("set_server_url", c.args), c.answer);
        EXPECT_EQ(static_cast<int>(recorded_probes().size()), c.probes);
        // The file exists afterwards exactly when the case wrote one: no failure creates or
        // removes it.
        EXPECT_EQ(std::filesystem::exists(config_file()), !c.config.empty());
        EXPECT_TRUE(recorded_grants().empty());
        EXPECT_TRUE(shell.log().empty());
    }
}

// The person's last action wins: a change whose check answers after a later
// reset, sign-out or change has begun saves, grants and shows nothing.
TEST_F(PanelCommands, AChangeWhoseCheckAnswersAfterALaterActionIsSuperseded) {
    // Each case gives the action to run while the first change's probe is out, the answers of
    // both, and what must remain: the saved server_url, the grants and the shell log.
    struct Case {
        const char* name;
        std::function<std::string()> later;  // runs while the first check is out
        std::string later_answer;
        std::string answer;
        std::optional<std::string> saved_url;  // nullopt: no configuration file
        std::vector<std::string> grants;
        std::vector<std::string> log;
        // The earlier panel is saved to begin with; only the no-panel sign-out case starts from an
        // empty object.
        std::string config = R"({"server_url":"http://127.0.0.1:8080"})";
    };
    const Case cases[] = {
        {"reset", [this] { return test::show(reset_client(app_)); }, "ok:null",
         "error:Not saved: the client was reset while the panel at http://127.0.0.2:8080 was being checked.",
         std::nullopt, {},
         {"clear", "navigate main mirovane://localhost/setup.html", "focus main"}},
        {"sign-out", [this] { return test::show(sign_out(app_)); }, "ok:null",
         "error:Not saved: you signed out while the panel at http://127.0.0.2:8080 was being checked.",
         "http://127.0.0.1:8080", {},
         {"clear", "navigate main http://127.0.0.1:8080/remote/login", "focus main"}},
        // Nobody was signed in: the check goes on and its panel is saved.
        {"sign-out with no panel saved", [this] { return test::show(sign_out(app_)); }, "ok:null", "ok:null",
         "http://127.0.0.2:8080", {"http://127.0.0.2:8080"},
         {"clear", "navigate main http://127.0.0.2:8080/remote", "focus main"}, "{}"},
        {"another change",
         [this] {
             // The nested change calls set_server_url directly with a call built by make_call for
             // the main window; its own probe goes through the same wrapper.
             auto [later, responder] = test::make_call("set_server_url", Json{{"url", "http://127.0.0.1:8080/"}}, "main");
             return test::show(set_server_url(app_, later));
         },
         "ok:null",
         "error:Not saved: another panel was chosen while the panel at http://127.0.0.2:8080 was being checked.",
         "http://127.0.0.1:8080", {"http://127.0.0.1:8080"},
         {"navigate main http://127.0.0.1:8080/remote", "focus main"}},
    };
    // Kept so the wrapper can delegate to it and the test can restore it after the loop.
    const auto probe = app_.probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(config_file(), c.config);
        // add_window uses emplace, so after the first case main keeps whatever URL the previous
        // case left; only the log, cleared next, is compared.
        shell.add_window("main", "http://127.0.0.1:8080/remote");
        shell.clear_log();
        grants.clear();
        std::string later_answer;
        bool first = true;
        // std::exchange lets the later action run on the first probe only; in the another-change
        // case the nested change probes through this same wrapper and would otherwise start itself
        // again.
        app_.probe = [&](std::string_view text, bool strict) {
            if (std::exchange(first, false)) later_answer = c.later();
            return probe(text, strict);
        };
        // Trace for reset: the probe runs reset_client, which deletes the file and shows the setup
        // page; when the probe then answers, the change sees that a later action began and saves,
        // grants and shows nothing, leaving no file.
        EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.2:8080"}}), c.answer);
        EXPECT_EQ(later_answer, c.later_answer);
        if (c.saved_url) {
            EXPECT_EQ(Json::parse(saved()).value("server_url", ""), *c.saved_url) << saved();
        } else {
            EXPECT_FALSE(std::filesystem::exists(config_file()));
        }
        EXPECT_EQ(recorded_grants(), c.grants);
        EXPECT_EQ(shell.log(), c.log);
    }
    app_.probe = probe;

    // The change that came last takes effect as ever.
    shell.clear_log();
    EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.2:8080"}}), "ok:null");
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"navigate main http://127.0.0.2:8080/remote", "focus main"}));
}

// A reset or sign-out never undoes a change that began after it and has
// taken effect while it cleared the browsing data.
TEST_F(PanelCommands, AResetOrSignOutGivesWayToAChangeThatBeganAfterIt) {
    // Here the change starts inside the reset or sign-out, from the shell's on_clear hook, which
    // FakeShell runs once after the clearing is logged.
    struct Case {
        const char* name;
        std::function<Answer()> action;
        std::string answer;
    };
    const Case cases[] = {
        {"reset", [this] { return reset_client(app_); },
         "error:Not reset: another panel was chosen while the client was being reset."},
        {"sign-out", [this] { return sign_out(app_); }, "ok:null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, because the previous case's nested change saved the second
        // panel.
        test::write_file(config_file(), R"({"server_url":"http://127.0.0.1:8080"})");
        shell.add_window("main", "http://127.0.0.1:8080/remote");
        shell.on_clear = [this] {
            shell.on_clear = nullptr;
            EXPECT_EQ(call("set_server_url", Json{{"url", "http://127.0.0.2:8080"}}), "ok:null");
        };
        shell.clear_log();
        // Reset answers with an error yet leaves the change in place, while sign-out answers ok;
        // in both, no setup or login navigation follows the change's own navigate.
        EXPECT_EQ(test::show(c.action()), c.answer);
        EXPECT_NE(saved().find("\"server_url\": \"http://127.0.0.2:8080\""), std::string::npos);
        EXPECT_EQ(shell.log(), (std::vector<std::string>{"clear", "navigate main http://127.0.0.2:8080/remote",
                                                          "focus main"}));
    }
}

// Trace: the saved address ends in a slash, yet the login page is .../remote/login with a single
// slash. Sessions close before the clearing, settings stays, and the file is unchanged byte for
// byte.
TEST_F(PanelCommands, SignOutShowsTheLoginPage) {
    test::write_file(config_file(), R"({"server_url":"http://127.0.0.1:8080/"})");
    for (const char* label : {"main", "settings", "session-abc", "session-def"}) shell.add_window(label);
    const std::string before = saved();

    EXPECT_EQ(call("sign_out"), "ok:null");
    EXPECT_EQ(shell.log(), (std::vector<std::string>{
                               "close session-abc", "close session-def", "clear",
                               "navigate main http://127.0.0.1:8080/remote/login", "focus main"}));
    EXPECT_EQ(saved(), before);
}

// No server_url is saved, so after the sessions are closed and the data cleared, nothing is
// navigated and main keeps the setup page.
TEST_F(PanelCommands, SignOutWithoutAPanelKeepsTheMainPage) {
    shell.add_window("main", "mirovane://localhost/setup.html");
    shell.add_window("session-abc");
    EXPECT_EQ(call("sign_out"), "ok:null");
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"close session-abc", "clear"}));
    // With clearing refused, the answer is the shell's message behind the command's own prefix.
    shell.clear_fails = true;
    EXPECT_EQ(call("sign_out"), "error:Failed to clear browsing data: clearing refused");
}

// Reset closes sessions before clearing and settings after it, then shows the local setup page;
// the file goes but its folder stays, and the withdrawal is recorded as all.
TEST_F(PanelCommands, ResetDeletesTheConfigurationAndShowsTheSetupPage) {
    test::write_file(config_file(), R"({"server_url":"http://127.0.0.1:8080"})");
    for (const char* label : {"main", "settings", "session-abc"}) shell.add_window(label);

    EXPECT_EQ(call("reset_client"), "ok:null");
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_TRUE(std::filesystem::is_directory(config_file().parent_path()));
    EXPECT_EQ(shell.log(), (std::vector<std::string>{
                               "close session-abc", "clear", "close settings",
                               "navigate main mirovane://localhost/setup.html", "focus main"}));
    EXPECT_EQ(recorded_withdrawals(), std::vector<std::string>{"all"});
    shell.pump();
    EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});

    // Again, without a file: still fine.
    shell.clear_log();
    EXPECT_EQ(call("reset_client"), "ok:null");
}

// Clearing comes before deleting: the log shows clear, then the delete fails on the folder and the
// reset stops, so settings is not closed and main is not navigated.
TEST_F(PanelCommands, ResetReportsAFolderInPlaceOfTheFile) {
    std::filesystem::create_directories(config_file());
    shell.add_window("main");
    shell.add_window("settings");
    EXPECT_EQ(call("reset_client"), "error:Is a directory (os error 21)");
    EXPECT_TRUE(shell.has_window("settings"));
    // The configuration stays, and so do the rights of its panel.
    EXPECT_TRUE(recorded_withdrawals().empty());
    EXPECT_EQ(shell.log(), (std::vector<std::string>{"clear"}));
}

// A refused clear stops the reset before it touches the file or withdraws anything.
TEST_F(PanelCommands, ResetStopsWhenBrowsingDataCannotBeCleared) {
    test::write_file(config_file(), R"({"server_url":"http://127.0.0.1:8080"})");
    shell.add_window("main");
    shell.clear_fails = true;
    EXPECT_EQ(call("reset_client"), "error:Failed to clear browsing data: clearing refused");
    EXPECT_TRUE(std::filesystem::exists(config_file()));
    EXPECT_TRUE(recorded_withdrawals().empty());
}

}  // namespace
}  // namespace mv
