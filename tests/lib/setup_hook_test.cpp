/*
 * Tests the startup setup hook, which picks the address the main window opens. A saved
 * configuration comes first, then the server-URL environment variable, then the side-car file, and
 * each candidate is probed before it is saved and granted. The SetupHook fixture runs the hook
 * with a side-car reader that counts its calls, and it holds the environment keys at known values.
 * Each case can then check the probes, grants, saved JSON and the shell's log of built windows.
 * UnreadableConfig adds callbacks that capture dialogs, reports and quits, so a test can answer a
 * dialog later through choose.
 */
#include "lib/setup_hook.hpp"

#include <gtest/gtest.h>

#include "lib/app_fixture.hpp"
#include "lib/browser_arguments.hpp"
#include "platform/environment.hpp"
#include "server_probe/certificate_rule.hpp"

namespace mv::startup {
namespace {

using shell::kSetupFailedPrefix;
using test::ScopedEnv;

class SetupHook : public test::AppFixture {
protected:
    SetupHook() { add_panel("http://127.0.0.1:8080/", "http://127.0.0.1:8080"); }

    // Runs the hook with a side-car file that gives sidecar, counting reads.
    Status run(std::optional<std::string> sidecar, bool arguments_ours = true) {
        SetupInputs inputs;
        // True tells the hook that this process set the browser-arguments variable, so the hook
        // may rewrite it for a saved strict setting; false leaves the variable as it was found.
        inputs.browser_arguments_set_at_start = arguments_ours;
        // The optional is captured by value, and each call bumps sidecar_reads, so a test can
        // prove the side-car is read only when the environment gives nothing usable.
        inputs.read_sidecar = [this, sidecar] {
            ++sidecar_reads;
            return sidecar;
        };
        return setup_hook(app_, inputs);
    }

    std::string saved() { return test::read_file(config_file()); }

    // These keys are held for the fixture's lifetime: the server URL and strict key are absent,
    // and the browser arguments are the lenient list. A value in the test runner's own environment
    // therefore cannot change an outcome.
    ScopedEnv server_key_{"HALVORSYNC_SERVER_URL", std::nullopt};
    ScopedEnv strict_key_{std::string(kTlsStrictVar), std::nullopt};
    ScopedEnv arguments_{std::string(kBrowserArgumentsVar), std::string(kLenientBrowserArguments)};
    int sidecar_reads = 0;
};

TEST_F(SetupHook, CandidateRules) {
    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::optional<std::string> sidecar;
        std::vector<std::string> probes;
        std::string first_page;  // the build of the main window
        std::optional<std::string> discovered_via;
        int sidecar_reads;
    };
    // Whitespace around the environment value is trimmed, and a blank value falls through to the
    // side-car. A rejected candidate ends the search and leaves the side-car unread when the
    // environment supplied it, as the sidecar_reads of 0 shows. That candidate's address and error
    // go url-encoded into the setup page's query. With no candidate at all the bare setup page
    // opens. The side-car source is saved as discovered_via "embedded".
    const Case cases[] = {
        {"env", " http://127.0.0.1:8080/\t", "http://other", {"http://127.0.0.1:8080/ lenient"},
         "build main http://127.0.0.1:8080/remote", "env", 0},
        {"blank env, side-car", " \t ", "http://127.0.0.1:8080/",
         {"http://127.0.0.1:8080/ lenient"}, "build main http://127.0.0.1:8080/remote", "embedded", 1},
        {"side-car", std::nullopt, "http://127.0.0.1:8080/", {"http://127.0.0.1:8080/ lenient"},
         "build main http://127.0.0.1:8080/remote", "embedded", 1},
        {"rejected env", "http://127.0.0.2:1", "http://127.0.0.1:8080/",
         {"http://127.0.0.2:1 lenient"},
         "build main mirovane://localhost/setup.html?url=http%3A%2F%2F127.0.0.2%3A1&error=Not%20a%20Halvorsync%20panel",
         std::nullopt, 0},
        {"rejected side-car", std::nullopt, "http://127.0.0.2:1", {"http://127.0.0.2:1 lenient"},
         "build main mirovane://localhost/setup.html?url=http%3A%2F%2F127.0.0.2%3A1&error=Not%20a%20Halvorsync%20panel",
         std::nullopt, 1},
        {"nothing", std::nullopt, std::nullopt, {}, "build main mirovane://localhost/setup.html",
         std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts as a first launch. The configuration is removed, the main window's
        // close is applied by pump, and the logs, probes, grants and read count are cleared.
        std::filesystem::remove(config_file());
        shell.close("main");
        shell.pump();
        shell.clear_log();
        probes.clear();
        grants.clear();
        sidecar_reads = 0;
        ScopedEnv key("HALVORSYNC_SERVER_URL", c.env);

        ASSERT_TRUE(run(c.sidecar));
        EXPECT_EQ(recorded_probes(), c.probes);
        EXPECT_EQ(shell.log(), std::vector<std::string>{c.first_page});
        EXPECT_EQ(sidecar_reads, c.sidecar_reads);
        if (c.discovered_via) {
            EXPECT_EQ(recorded_grants(), std::vector<std::string>{"http://127.0.0.1:8080"});
            EXPECT_EQ(saved(), "{\n  \"config_version\": 1,\n  \"server_url\": \"http://127.0.0.1:8080\",\n"
                               "  \"tls_strict\": false,\n  \"discovered_via\": \"" +
                                   *c.discovered_via + "\",\n  \"ui_lang\": null\n}");
        } else {
            // A rejected or missing candidate grants nothing and writes no configuration file.
            EXPECT_TRUE(recorded_grants().empty());
            EXPECT_FALSE(std::filesystem::exists(config_file()));
        }
    }
}

// The saved server_url is granted exactly as written, trailing slash kept. Neither the environment
// nor the side-car is probed or read, and the main window opens that panel's /remote page with one
// init script.
TEST_F(SetupHook, SavedPanelWinsAndNothingElseIsRead) {
    test::write_file(config_file(), R"({"server_url":"http://127.0.0.1:7000/","discovered_via":"manual"})");
    ScopedEnv key("HALVORSYNC_SERVER_URL", "http://127.0.0.1:8080/");
    ASSERT_TRUE(run("http://127.0.0.1:8080/"));
    EXPECT_EQ(recorded_grants(), std::vector<std::string>{"http://127.0.0.1:7000/"});
    EXPECT_TRUE(recorded_probes().empty());
    EXPECT_EQ(sidecar_reads, 0);
    EXPECT_EQ(shell.log(), std::vector<std::string>{"build main http://127.0.0.1:7000/remote"});
    EXPECT_EQ(shell.window("main")->init_scripts.size(), 1u);
}

TEST_F(SetupHook, SavedStrictSettingReachesTheWebviewAndTheProbe) {
    // A saved tls_strict true sets the strict key to "1" and swaps the browser arguments for the
    // strict list, because the hook owns them here. The environment candidate is then probed
    // strictly.
    test::write_file(config_file(), R"({"tls_strict":true})");
    ScopedEnv key("HALVORSYNC_SERVER_URL", "http://127.0.0.1:8080/");
    ASSERT_TRUE(run(std::nullopt, /*arguments_ours=*/true));
    EXPECT_EQ(platform::env_get(kTlsStrictVar), "1");
    EXPECT_EQ(platform::env_get(kBrowserArgumentsVar), std::string(kStrictBrowserArguments));
    EXPECT_EQ(recorded_probes(), std::vector<std::string>{"http://127.0.0.1:8080/ strict"});
}

// The address check takes the pages' certificate rule of this start, from
// the browser switches the first window is built with.
TEST_F(SetupHook, FixesThePagesCertificateRule) {
    struct Case {
        const char* name;
        const char* config;
        std::optional<std::string> arguments;  // as found at start
        bool checked;
    };
    // When arguments is nullopt, the hook set the variable at start and the saved setting decides.
    // A value found at start is kept as it is. An empty value holds no certificate-ignore switch,
    // so pages are checked. The lenient list found at start wins over a saved strict setting.
    const Case cases[] = {
        {"lenient", "{}", std::nullopt, false},
        {"saved strict", R"({"tls_strict":true})", std::nullopt, true},
        {"switches found empty", "{}", "", true},
        {"switches found lenient, saved strict", R"({"tls_strict":true})", std::string(kLenientBrowserArguments),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.close("main");
        shell.pump();
        test::write_file(config_file(), c.config);
        ScopedEnv arguments(std::string(kBrowserArgumentsVar),
                            c.arguments.value_or(std::string(kLenientBrowserArguments)));
        ASSERT_TRUE(run(std::nullopt, /*arguments_ours=*/!c.arguments));
        EXPECT_EQ(probe::pages_certificate_rule(), c.checked);
        // The argument given is the opposite of the expected rule, yet the result still equals the
        // rule fixed at this start.
        EXPECT_EQ(probe::address_check_strict(!c.checked), c.checked);
    }
}

TEST_F(SetupHook, BrowserArgumentsFoundAtStartStayAsTheyWere) {
    // A variable found empty at start stays empty, even though the saved strict setting still sets
    // the strict key to "1".
    test::write_file(config_file(), R"({"tls_strict":true})");
    ScopedEnv arguments(std::string(kBrowserArgumentsVar), "");
    ASSERT_TRUE(run(std::nullopt, /*arguments_ours=*/false));
    EXPECT_EQ(platform::env_get(kTlsStrictVar), "1");
    EXPECT_EQ(platform::env_get(kBrowserArgumentsVar), "");
}

TEST_F(SetupHook, FailuresEndTheHookWithTheirText) {
    struct Case {
        const char* config;
        std::string error_prefix;
    };
    // Failure cases are a URL with no scheme, a non-string URL, and an empty file that yields the
    // parser's EOF message. run sets no ask callback, so each failure ends the hook with its text
    // and no window is built.
    const Case cases[] = {
        {R"({"server_url":"panel.example"})", "Invalid server URL"},
        {R"({"server_url": 5})", "invalid type"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        test::write_file(config_file(), c.config);
        auto result = run(std::nullopt);
        ASSERT_FALSE(result) << c.config;
        EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
        EXPECT_TRUE(shell.log().empty());
    }
}

// A configuration file that cannot be read is reported, then put to the
// operator; no window is built until the answer.
class UnreadableConfig : public SetupHook {
protected:
    // ask stores the dialog and its answer callback instead of answering, so the test decides when
    // and how the dialog ends. The fixed aside_stamp makes the aside file's name predictable.
    Status start() {
        SetupInputs inputs;
        inputs.browser_arguments_set_at_start = true;
        inputs.product_name = "Product";
        inputs.ask = [this](platform::ChoiceDialog dialog, std::function<void(std::optional<std::size_t>)> chosen) {
            dialogs.push_back(std::move(dialog));
            answer = std::move(chosen);
        };
        inputs.report = [this](std::string_view line) { reports.emplace_back(line); };
        inputs.quit = [this](int status) { quits.push_back(status); };
        inputs.aside_stamp = [] { return std::string("unreadable-20261215T010203Z"); };
        return setup_hook(app_, inputs);
    }
    // Answers the last dialog shown, as its buttons do.
    void choose(std::optional<std::size_t> choice) {
        // The callback is moved out before it is called, so a second dialog shown while answering
        // can store a fresh one in answer. The assert fails when no dialog is pending.
        auto chosen = std::move(answer);
        ASSERT_TRUE(chosen);
        chosen(choice);
        shell.pump();
    }
    std::filesystem::path aside() const {
        // The aside name is the configuration file's name, a dot and the stamp, in the same
        // folder.
        return config_file().parent_path() / "config.json.unreadable-20261215T010203Z";
    }

    std::vector<platform::ChoiceDialog> dialogs;
    std::function<void(std::optional<std::size_t>)> answer;
    std::vector<std::string> reports;
    std::vector<int> quits;
};

TEST_F(UnreadableConfig, QuitEndsAsAFailedSetupDoes) {
    // Column 14 is the end of the 14-character content {"server_url":, where the parser runs out
    // of input.
    const std::string reason = "EOF while parsing a value at line 1 column 14";
    test::write_file(config_file(), R"({"server_url":)");
    ASSERT_TRUE(start());
    // The failure is reported once with the setup-failed prefix, and nothing is built while the
    // dialog waits.
    EXPECT_EQ(reports, std::vector<std::string>{std::string(kSetupFailedPrefix) + reason});
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Product");
    EXPECT_EQ(dialogs[0].heading, "The configuration file cannot be read");
    // One sentence that names the file once.
    EXPECT_TRUE(dialogs[0].text.starts_with(config_file().string() + " cannot be read as the client's "
                                            "configuration: " + reason + ".\n\n"))
        << dialogs[0].text;
    EXPECT_EQ(dialogs[0].choices, (std::vector<std::string>{"_Quit", "_Set the file aside and start over"}));
    EXPECT_TRUE(shell.log().empty());

    // Both the Quit button and a dialog closed without a choice quit with status 1, build no
    // window and leave the file untouched.
    for (std::optional<std::size_t> choice : {std::optional<std::size_t>(kQuitChoice), std::optional<std::size_t>()}) {
        quits.clear();
        answer = [&](std::optional<std::size_t> c) { (void)c; };
        ASSERT_TRUE(start());
        choose(choice);
        EXPECT_EQ(quits, std::vector<int>{1});
        EXPECT_TRUE(shell.log().empty());
        EXPECT_EQ(test::read_file(config_file()), R"({"server_url":)");
    }
}

TEST_F(UnreadableConfig, StartingOverSetsTheFileAsideAndShowsTheSetupPage) {
    // One byte over 1 MiB, so a file this large is treated like one that does not parse. The last
    // case parses but holds a URL with no scheme; with ask set, it too is offered Start over
    // rather than ending the hook.
    const std::string over_limit(1024 * 1024 + 1, ' ');
    const std::string cases[] = {R"({"server_url":)", "not JSON", over_limit, R"({"server_url": "panel.example"})"};
    for (const std::string& content : cases) {
        // Removing the whole folder also clears aside files from earlier cases, so each case's
        // aside name is free.
        std::filesystem::remove_all(config_file().parent_path());
        shell.close("main");
        shell.pump();
        shell.clear_log();
        test::write_file(config_file(), content);
        ScopedEnv key("HALVORSYNC_SERVER_URL", "http://127.0.0.1:8080/");
        ASSERT_TRUE(start());
        choose(kStartOverChoice);
        EXPECT_TRUE(quits.empty());
        // After Start over only the bare setup page opens, and the environment candidate set above
        // is not probed.
        EXPECT_EQ(shell.log(), std::vector<std::string>{"build main mirovane://localhost/setup.html"});
        EXPECT_FALSE(std::filesystem::exists(config_file()));
        EXPECT_EQ(test::read_file(aside()), content);
        EXPECT_TRUE(recorded_probes().empty());
    }
}

TEST_F(UnreadableConfig, AFileThatCannotBeSetAsideIsAskedAboutAgain) {
    test::write_file(config_file(), "not JSON");
    ASSERT_TRUE(start());
    // A folder stands at the name the file would take.
    std::filesystem::create_directories(aside() / "x");
    // With the plain aside name and the suffixes -2 to -99 all taken by folders, setting aside
    // fails with "file exists".
    std::filesystem::create_directory(aside().string() + "-2");
    for (int n = 3; n < 100; ++n) std::filesystem::create_directory(aside().string() + "-" + std::to_string(n));
    choose(kStartOverChoice);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[1].text.starts_with(config_file().string() + " cannot be set aside: file exists.\n\n"))
        << dialogs[1].text;
    ASSERT_EQ(reports.size(), 2u);
    // The second report carries the OS error text. No window is built, and the second dialog's
    // Quit ends with status 1.
    EXPECT_EQ(reports[1], std::string(kSetupFailedPrefix) + "the file could not be set aside: File exists (os error 17)");
    EXPECT_TRUE(shell.log().empty());
    choose(kQuitChoice);
    EXPECT_EQ(quits, std::vector<int>{1});
}

// A folder for the configuration that cannot be created: there is nothing
// to set aside, so Quit is the one way on, whatever ends the dialog.
TEST_F(UnreadableConfig, NoFolderForTheConfigurationOffersQuitAlone) {
    // The configuration home is pointed at a path below a regular file, so creating the
    // application's folder fails with "Not a directory" (os error 20).
    const std::filesystem::path file = root_ / "file";
    test::write_file(file, "a file");
    const std::filesystem::path folder = file / "config" / "com.halvorsync.mirovane";
    ScopedEnv home("XDG_CONFIG_HOME", (file / "config").string());
    for (std::optional<std::size_t> choice : {std::optional<std::size_t>(kQuitChoice), std::optional<std::size_t>()}) {
        dialogs.clear();
        reports.clear();
        quits.clear();
        ASSERT_TRUE(start());
        EXPECT_EQ(reports, std::vector<std::string>{std::string(kSetupFailedPrefix) + "Not a directory (os error 20)"});
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Product");
        EXPECT_EQ(dialogs[0].heading, "The configuration folder cannot be created");
        EXPECT_TRUE(dialogs[0].text.starts_with("The configuration's folder " + folder.string() +
                                                " cannot be created, as " + file.string() +
                                                " is a file, not a folder.\n\n"))
            << dialogs[0].text;
        EXPECT_EQ(dialogs[0].choices, std::vector<std::string>{"_Quit"});
        choose(choice);
        EXPECT_EQ(quits, std::vector<int>{1});
        EXPECT_TRUE(shell.log().empty());
    }
}

TEST(UnreadableStamp, IsTheUtcTime) {
    // The stamp is "unreadable-" followed by the UTC time as YYYYMMDDTHHMMSSZ, so 0 seconds gives
    // the epoch's fields with a zero time.
    EXPECT_EQ(unreadable_stamp(0), "unreadable-19700101T000000Z");
    EXPECT_EQ(unreadable_stamp(1797296523), "unreadable-20261215T010203Z");
}

TEST_F(SetupHook, ASavedAddressNoPageLoadsFromShowsTheErrorPage) {
    // One saved address uses a non-http scheme and one uses port 6000, which browsers refuse. Each
    // opens the local error page with reason=other, the url-encoded /remote address and a detail
    // text, and neither is probed.
    const std::pair<std::string, std::string> cases[] = {
        {"ftp://x", "build main mirovane://localhost/error.html?reason=other&url=ftp%3A%2F%2Fx%2Fremote&detail="
                    "URL%20must%20use%20http%20or%20https"},
        {"http://127.0.0.1:6000",
         "build main mirovane://localhost/error.html?reason=other&url=http%3A%2F%2F127.0.0.1%3A6000%2Fremote&"
         "detail=Port%206000%20cannot%20be%20used%3A%20the%20client%20will%20not%20load%20pages%20from%20it"
         "%2C%20as%20browsers%20will%20not.%20Serve%20the%20panel%20on%20another%20port%2C%20such%20as%20443%20or"
         "%208443%2C%20and%20use%20that%20address."},
    };
    for (const auto& [saved, page] : cases) {
        shell.close("main");
        shell.pump();
        shell.clear_log();
        test::write_file(config_file(), R"({"server_url":")" + saved + R"("})");
        ASSERT_TRUE(run(std::nullopt));
        EXPECT_EQ(shell.log(), std::vector<std::string>{page});
        EXPECT_TRUE(recorded_probes().empty());
    }
}

TEST_F(SetupHook, AWindowThatCannotBeBuiltFailsTheHook) {
    // A stopped shell cannot build the main window, so the hook returns the shell's own error
    // text.
    shell.stopped = true;
    auto result = run(std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the event loop is not running");
}

}  // namespace
}  // namespace mv::startup
