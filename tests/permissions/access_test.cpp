// The access check of every page call, before and after panel grants.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "permissions/access.hpp"
#include "permissions/authority.hpp"
#include "permissions/panel_grant.hpp"

namespace {

using namespace mv::permissions;

// Builds a caller for one of the program's own pages: empty webview label, local flag set and no
// URL, so only the window label varies between cases.
Caller local(std::string window) { return Caller{std::move(window), "", true, ""}; }
// Builds a caller for a page loaded from a URL; the local flag is false, so only grants whose
// remote URL patterns fit the URL can apply.
Caller remote(std::string window, std::string url) {
    return Caller{std::move(window), "", false, std::move(url)};
}

// One row of the parameterised access table: the panel addresses granted before the check, the
// command key, the calling page and whether the check must pass.
struct AccessCase {
    std::vector<std::string> grants;  // panel addresses granted first, in order
    std::string key;
    Caller caller;
    bool allowed;
};

// Prints a row as key, origin and window, so a failing parameterised case names its inputs in the
// test output; local callers print "local" instead of their empty URL.
std::ostream& operator<<(std::ostream& out, const AccessCase& c) {
    return out << c.key << " from " << (c.caller.local_page ? "local" : c.caller.url) << " in "
               << c.caller.window_label;
}

class Access : public testing::TestWithParam<AccessCase> {};

// Each row starts from a fresh built-in authority, so grants made for one row never leak into
// another. A refusal must carry the exact ACL message, which is the same for unknown keys and for
// known keys that no grant covers.
TEST_P(Access, AllowsOrRefusesWithTheAclText) {
    const auto& c = GetParam();
    auto authority = make_builtin_authority();
    for (const auto& address : c.grants) {
        // A failed grant stops the row at once, since a check against a partly built table would
        // test nothing; the streamed address names the grant that failed.
        ASSERT_TRUE(grant_panel_capability(*authority, address).has_value()) << address;
    }
    auto status = check_command_access(*authority, c.key, c.caller);
    if (c.allowed) {
        EXPECT_TRUE(status.has_value()) << status.error();
    } else {
        // ASSERT rather than EXPECT, because reading error() from a status that holds a value
        // would be invalid.
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), "Command " + c.key + " not allowed by ACL");
    }
}

// The single panel origin that most remote rows grant; its pages are then reached through paths
// below it.
const std::vector<std::string> kPanel = {"https://panel.example"};

// Local pages need no panel grant: known commands pass in any window label, even one no row
// elsewhere names, while misspelt, case-changed, empty and unlisted plugin keys are refused. The
// last row shows that a panel grant leaves local access as it was.
INSTANTIATE_TEST_SUITE_P(
    LocalPages, Access,
    testing::Values(
        AccessCase{{}, "get_config", local("main"), true},
        AccessCase{{}, "desktop_read_file_chunk", local("session-dev42"), true},
        AccessCase{{}, "reset_client", local("settings"), true},
        AccessCase{{}, "sign_out", local("any-other-label"), true},
        AccessCase{{}, "plugin:event|listen", local("main"), true},
        AccessCase{{}, "plugin:shell|open", local("main"), true},
        AccessCase{{}, "plugin:window|create", local("main"), true},
        AccessCase{{}, "plugin:webview|clear_all_browsing_data", local("settings"), true},
        // Misspelt or unknown names are refused by the table, never "not found".
        AccessCase{{}, "get_confg", local("main"), false},
        AccessCase{{}, "GET_CONFIG", local("main"), false},
        AccessCase{{}, "", local("main"), false},
        AccessCase{{}, "plugin:window|set_size", local("main"), false},
        AccessCase{{}, "plugin:shell|execute", local("main"), false},
        AccessCase{kPanel, "get_config", local("whatever"), true}));

// The rows show that the origin comparison ignores host case, the default port, path, query and
// fragment, and refuses another scheme, a non-default port, a longer host, blob and about URLs and
// an empty URL. Addresses compare as addresses: fd00:0::1 equals fd00::1, while fd00::2 does not.
INSTANTIATE_TEST_SUITE_P(
    RemotePages, Access,
    testing::Values(
        // Nothing granted: every call from a remote page is refused.
        AccessCase{{}, "get_config", remote("main", "https://panel.example/remote"), false},
        AccessCase{{}, "plugin:event|listen", remote("main", "https://panel.example/"), false},
        // Granted: the dashboard, session and login pages in the client's windows.
        AccessCase{kPanel, "get_config", remote("main", "https://panel.example/remote"), true},
        AccessCase{kPanel, "desktop_read_file_chunk",
                   remote("session-dev42", "https://panel.example/remote/dev42"), true},
        AccessCase{kPanel, "sign_out", remote("settings", "https://panel.example/remote/login"),
                   true},
        AccessCase{kPanel, "plugin:window|close", remote("session-1", "https://panel.example"),
                   true},
        AccessCase{kPanel, "get_config", remote("main", "https://PANEL.example:443/x?y#z"), true},
        // Other windows, origins, schemes and ports are refused.
        AccessCase{kPanel, "desktop_read_file_chunk",
                   remote("dev42", "https://panel.example/remote/dev42"), false},
        AccessCase{kPanel, "get_config", remote("session", "https://panel.example/"), false},
        AccessCase{kPanel, "get_config", remote("main", "http://panel.example/remote"), false},
        AccessCase{kPanel, "get_config", remote("main", "https://panel.example:8443/"), false},
        AccessCase{kPanel, "get_config", remote("main", "https://evil.example/"), false},
        AccessCase{kPanel, "get_config", remote("main", "https://panel.example.evil/"), false},
        AccessCase{kPanel, "get_config", remote("main", "blob:https://panel.example/id"), false},
        AccessCase{kPanel, "get_config", remote("main", "about:blank"), false},
        AccessCase{kPanel, "get_config", remote("main", ""), false},
        AccessCase{kPanel, "get_confg", remote("main", "https://panel.example/"), false},
        AccessCase{kPanel, "plugin:window|set_size", remote("main", "https://panel.example/"),
                   false},
        // Several panels, a repeated grant, an IPv6 panel.
        AccessCase{{"https://a.example", "https://b.example"}, "get_config",
                   remote("main", "https://a.example/remote"), true},
        AccessCase{{"https://a.example", "https://b.example"}, "get_config",
                   remote("main", "https://b.example/remote"), true},
        AccessCase{{"https://panel.example/", "https://panel.example///"}, "get_config",
                   remote("main", "https://panel.example/remote"), true},
        AccessCase{{"http://[fd00::1]:8080"}, "open_session",
                   remote("main", "http://[fd00:0::1]:8080/remote"), true},
        AccessCase{{"http://[fd00::1]:8080"}, "open_session",
                   remote("main", "http://[fd00::2]:8080/remote"), false}));

// For a local page in the main window, the event listen key matches two built-in grants and
// get_config matches one.
TEST(Access, MatchesTwoGrantsForEventListenAndAllowsOnce) {
    auto authority = make_builtin_authority();
    auto grants = authority->matching_grants("plugin:event|listen", local("main"));
    ASSERT_TRUE(grants.has_value());
    EXPECT_EQ(grants->size(), 2u);
    auto one = authority->matching_grants("get_config", local("main"));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->size(), 1u);
}

// Sums the entries under every key of the allowed map, so a test can see how many entries a call
// added or removed; denied entries are not counted.
std::size_t total_grants(const PermissionAuthority& authority) {
    std::size_t total = 0;
    for (const auto& [key, grants] : authority.table().allowed) total += grants.size();
    return total;
}

// A second grant for the same origin is not merged with the first: it adds the same number of
// entries again.
TEST(PanelGrant, OnlyAddsAndAddsAgainForTheSameOrigin) {
    auto authority = make_builtin_authority();
    auto before = total_grants(*authority);
    ASSERT_TRUE(grant_panel_capability(*authority, "https://panel.example").has_value());
    auto once = total_grants(*authority);
    // 50 keys (plugin:event|listen twice) x (local + two remote patterns).
    EXPECT_EQ(once - before, 51u * 3u);
    ASSERT_TRUE(grant_panel_capability(*authority, "https://panel.example").has_value());
    // Equal growth on the second call shows that the grant only appends and never drops entries
    // that are already there.
    EXPECT_EQ(total_grants(*authority) - once, once - before);
    auto grants = authority->matching_grants("get_config",
                                             remote("main", "https://panel.example/remote"));
    ASSERT_TRUE(grants.has_value());
    EXPECT_EQ(grants->size(), 4u);  // both patterns, from each of the two grants
}

// Addresses with no host, no scheme, a file path, an unknown scheme or a space in the host are all
// refused with one message.
TEST(PanelGrant, RefusesUnparsableAndOpaqueAddressesAndRegistersNothing) {
    auto authority = make_builtin_authority();
    auto before = total_grants(*authority);
    for (const char* address : {"", "/", "https://", "panel.example", "file:///C:/panel",
                                "foo://panel.example", "mailto:op@panel.example",
                                "https://panel example"}) {
        auto status = grant_panel_capability(*authority, address);
        ASSERT_FALSE(status.has_value()) << address;
        EXPECT_EQ(status.error(), "Invalid server URL");
    }
    // An unchanged total shows that no refused grant registered any entries before it failed.
    EXPECT_EQ(total_grants(*authority), before);
    // An opaque origin must not open anything to any remote page.
    EXPECT_FALSE(check_command_access(*authority, "get_config",
                                      remote("main", "foo://panel.example/"))
                     .has_value());
}

// A deny entry beats any allow: with the lockdown capability registered for the settings window,
// get_config is still allowed in main but refused in settings, with the same message as an unknown
// key.
TEST(Authority, ADeniedGrantRefusesWhateverIsAllowed) {
    auto authority = make_builtin_authority();
    Capability capability;
    capability.identifier = "lockdown";
    capability.local = true;
    capability.windows = {"settings"};
    capability.permissions = {"deny-get-config"};
    ASSERT_TRUE(authority->register_capability(capability).has_value());
    EXPECT_TRUE(check_command_access(*authority, "get_config", local("main")).has_value());
    auto status = check_command_access(*authority, "get_config", local("settings"));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), "Command get_config not allowed by ACL");
}

// A capability for one remote pattern opens only the commands its permissions name; set_server_url
// stays refused for the same page.
TEST(Authority, ACapabilityGrantsOnlyWhatItNames) {
    auto authority = make_builtin_authority();
    Capability capability;
    capability.identifier = "reader";
    capability.windows = {"main"};
    capability.remote_urls = {"https://reader.example/*"};
    capability.permissions = {"allow-get-config"};
    ASSERT_TRUE(authority->register_capability(capability).has_value());
    auto page = remote("main", "https://reader.example/x");
    EXPECT_TRUE(check_command_access(*authority, "get_config", page).has_value());
    EXPECT_FALSE(check_command_access(*authority, "set_server_url", page).has_value());
}

// A capability matches when either the window label or the webview label fits its patterns. Here
// the window "other" misses, while the webview "embedded-1" fits "embedded-*"; once the webview
// label becomes "plain", the call is refused.
TEST(Authority, AWebviewLabelMatchSufficesWhenTheWindowDoesNot) {
    auto authority = make_builtin_authority();
    Capability capability;
    capability.identifier = "by-webview";
    capability.windows = {"main"};
    capability.webviews = {"embedded-*"};
    capability.remote_urls = {"https://w.example/*"};
    capability.permissions = {"allow-get-config"};
    ASSERT_TRUE(authority->register_capability(capability).has_value());
    Caller caller{"other", "embedded-1", false, "https://w.example/"};
    EXPECT_TRUE(check_command_access(*authority, "get_config", caller).has_value());
    caller.webview_label = "plain";
    EXPECT_FALSE(check_command_access(*authority, "get_config", caller).has_value());
}

// A capability that is refused adds nothing: one whose permissions do not all
// resolve, and a withdrawable one without a holder name.
TEST(Authority, ARefusedCapabilityAddsNothing) {
    // A holder of nullopt selects the one-argument registration; an empty string selects the named
    // registration with an empty name.
    struct Case {
        const char* identifier;
        std::vector<std::string> permissions;
        std::optional<std::string> holder;  // nullopt: registered for good
    };
    const Case cases[] = {
        {"broken", {"allow-get-config", "allow-no-such-command"}, std::nullopt},
        {"unnamed", {"allow-get-config"}, ""},
    };
    // Each case gets its own authority, so the count taken before can be compared exactly with the
    // count after the refused registration.
    for (const Case& c : cases) {
        auto authority = make_builtin_authority();
        auto before = total_grants(*authority);
        Capability capability;
        capability.identifier = c.identifier;
        capability.local = true;
        capability.windows = {"*"};
        capability.permissions = c.permissions;
        // Registration adds all of a capability's grants or none: the broken case has one
        // permission that resolves, yet the total stays unchanged.
        const mv::Status registered = c.holder ? authority->register_capability(capability, *c.holder)
                                               : authority->register_capability(capability);
        EXPECT_FALSE(registered.has_value()) << c.identifier;
        EXPECT_EQ(total_grants(*authority), before) << c.identifier;
    }
}

// A granter thread repeats the same panel grant twenty times while this thread reads. Each grant
// appends its two remote get_config entries together, so an odd count would mean a grant was seen
// half applied.
TEST(Authority, ChecksSeeAGrantWholeOrNotAtAll) {
    auto authority = make_builtin_authority();
    auto page = remote("main", "https://panel.example/remote");
    std::thread granter([&] {
        for (int i = 0; i < 20; ++i) (void)grant_panel_capability(*authority, "https://panel.example");
    });
    // Each grant adds two matching remote grants at once; a check never sees
    // an odd count.
    for (int i = 0; i < 200; ++i) {
        // An empty result is skipped, because the checks may run before the first grant lands.
        auto grants = authority->matching_grants("get_config", page);
        if (grants) {
            EXPECT_EQ(grants->size() % 2, 0u);
        }
    }
    granter.join();
    // After the join, 20 grants times 2 matching entries each give 40.
    EXPECT_EQ(authority->matching_grants("get_config", page)->size(), 40u);
}

// Withdrawal by holder name removes every registration under that name, and leaves other holders
// and the built-in grants as they were.
TEST(Authority, WithdrawsWhatAHolderRegisteredAndNothingElse) {
    auto authority = make_builtin_authority();
    // Keeps a copy of the table as built, so the final total can be compared with the entries that
    // have no holder.
    const auto base = authority->table();
    Capability reader;
    reader.identifier = "reader";
    reader.local = true;
    reader.windows = {"main"};
    reader.remote_urls = {"https://reader.example/*"};
    reader.permissions = {"allow-get-config", "deny-set-server-url"};
    Capability other = reader;
    other.remote_urls = {"https://other.example/*"};
    other.permissions = {"allow-get-config"};
    auto reader_page = remote("main", "https://reader.example/x");
    auto other_page = remote("main", "https://other.example/x");

    ASSERT_TRUE(authority->register_capability(reader, "reader").has_value());
    // Registering the same capability twice under one name is accepted, and holders() still lists
    // the name once, in the order of first registration.
    ASSERT_TRUE(authority->register_capability(reader, "reader").has_value());
    ASSERT_TRUE(authority->register_capability(other, "other").has_value());
    EXPECT_EQ(authority->holders(), (std::vector<std::string>{"reader", "other"}));
    EXPECT_TRUE(check_command_access(*authority, "get_config", reader_page).has_value());
    // The reader's deny-set-server-url entry also applies to local pages in main, because the
    // capability sets local.
    EXPECT_FALSE(check_command_access(*authority, "set_server_url", local("main")).has_value());

    // Both registrations under the name go, allowed and denied grants alike.
    EXPECT_TRUE(authority->withdraw("reader"));
    // A second withdrawal of a name, or the withdrawal of a name never registered, returns false.
    EXPECT_FALSE(authority->withdraw("reader"));
    EXPECT_FALSE(authority->withdraw("never-registered"));
    EXPECT_EQ(authority->holders(), std::vector<std::string>{"other"});
    auto refused = check_command_access(*authority, "get_config", reader_page);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command get_config not allowed by ACL");
    EXPECT_TRUE(check_command_access(*authority, "get_config", other_page).has_value());
    // With the reader's deny entry gone, set_server_url from a local main page is allowed again by
    // the built-in grants.
    EXPECT_TRUE(check_command_access(*authority, "set_server_url", local("main")).has_value());

    EXPECT_TRUE(authority->withdraw("other"));
    EXPECT_TRUE(authority->holders().empty());
    EXPECT_FALSE(check_command_access(*authority, "get_config", other_page).has_value());
    // What is left is the table as built: the grants without a holder.
    EXPECT_EQ(total_grants(*authority), [&] {
        std::size_t total = 0;
        for (const auto& [key, grants] : base.allowed) total += grants.size();
        return total;
    }());
    // The only deny entries came from the reader, so once it is withdrawn the denied map is empty.
    EXPECT_TRUE(authority->table().denied.empty());
    // Registered under a name again after its withdrawal, it holds again.
    ASSERT_TRUE(authority->register_capability(reader, "reader").has_value());
    EXPECT_TRUE(check_command_access(*authority, "get_config", reader_page).has_value());
}

TEST(Authority, ChecksSeeAWithdrawalWholeOrNotAtAll) {
    auto authority = make_builtin_authority();
    auto page = remote("main", "https://panel.example/remote");
    std::atomic<bool> done{false};
    // The changer alternates one panel grant with withdrawing every panel grant, since nullopt
    // keeps no origin.
    std::thread changer([&] {
        for (int i = 0; i < 200; ++i) {
            (void)grant_panel_capability(*authority, "https://panel.example");
            (void)withdraw_panel_grants(*authority, std::nullopt);
        }
        done = true;
    });
    // A check finds the two remote grants of the one grant in force, or
    // none: never one alone.
    while (!done) {
        auto grants = authority->matching_grants("get_config", page);
        if (grants) {
            EXPECT_EQ(grants->size(), 2u);
        }
    }
    changer.join();
    // The changer's loop ends on a withdrawal, so after the join no grant matches.
    EXPECT_FALSE(authority->matching_grants("get_config", page).has_value());
}

// Every operation of the table at once from several threads, as page calls,
// panel changes and resets make them: each panel's check sees its own grant
// whole or not at all, and the other operations see a table in one piece.
TEST(Authority, ChecksGrantsAndWithdrawalsFromSeveralThreadsAtOnce) {
    // Three panel granters and one withdrawer run alongside one checker per panel and one table
    // counter; the changer count tells the readers when to stop.
    auto authority = make_builtin_authority();
    const std::vector<std::string> panels = {"http://127.0.0.1:8080", "http://127.0.0.2:8080",
                                             "https://panel.example"};
    // Starts at the panel count plus one for the withdrawer; each changer decrements it when it
    // finishes, and the readers stop at zero.
    std::atomic<int> changers_left{static_cast<int>(panels.size()) + 1};
    std::vector<std::thread> threads;
    for (const std::string& panel : panels) {
        // The panel is captured by value, so each thread holds its own copy of the address.
        threads.emplace_back([&, panel] {
            for (int i = 0; i < 100; ++i) (void)grant_panel_capability(*authority, panel);
            --changers_left;
        });
    }
    // Each pass withdraws every panel origin except one, rotating which origin is kept, and reads
    // the holder list while other threads change it.
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            (void)withdraw_panel_grants(*authority, panels[i % panels.size()]);
            (void)authority->holders();
        }
        --changers_left;
    });
    for (const std::string& panel : panels) {
        threads.emplace_back([&, panel] {
            const Caller page = remote("session-a", panel + "/remote");
            while (changers_left > 0) {
                // A panel's own page matches its grants in pairs, so an odd count would mean a
                // grant or a withdrawal was seen half applied.
                auto grants = authority->matching_grants("desktop_walk_paths", page);
                if (grants) {
                    EXPECT_EQ(grants->size() % 2, 0u) << panel;
                }
                (void)check_command_access(*authority, "get_config", local("main"));
            }
        });
    }
    // The built-in grants are never withdrawn, so the total stays above zero however grants and
    // withdrawals interleave.
    threads.emplace_back([&] {
        while (changers_left > 0) EXPECT_GT(total_grants(*authority), 0u);
    });
    for (std::thread& thread : threads) thread.join();
    (void)withdraw_panel_grants(*authority, std::nullopt);
    EXPECT_TRUE(authority->holders().empty());
    for (const std::string& panel : panels) {
        EXPECT_FALSE(check_command_access(*authority, "get_config", remote("main", panel + "/")).has_value());
    }
}

TEST(PanelGrant, WithdrawsEveryOriginButTheKeptOne) {
    struct Case {
        const char* name;
        std::vector<std::string> granted;
        std::optional<std::string> keep;
        std::vector<std::string> withdrawn;
        std::vector<std::string> allowed;  // pages that still pass afterwards
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"a panel change",
         {"http://127.0.0.1:8080"}, "http://127.0.0.2:8080",
         {"http://127.0.0.1:8080"}, {}, {"http://127.0.0.1:8080/remote"}},
        {"the new panel granted too",
         {"http://127.0.0.1:8080/", "http://127.0.0.2:8080"}, "http://127.0.0.2:8080/",
         {"http://127.0.0.1:8080"}, {"http://127.0.0.2:8080/remote"}, {"http://127.0.0.1:8080/x"}},
        {"the same origin under another address",
         {"https://panel.example:443/", "https://old.example"}, "https://PANEL.example/sub",
         {"https://old.example"}, {"https://panel.example/remote"}, {"https://old.example/remote"}},
        {"a port is another origin",
         {"http://127.0.0.1:8080", "http://127.0.0.1:8081"}, "http://127.0.0.1:8081",
         {"http://127.0.0.1:8080"}, {"http://127.0.0.1:8081/"}, {"http://127.0.0.1:8080/"}},
        {"a reset",
         {"http://127.0.0.1:8080", "http://[fd00::2]:8080", "http://127.0.0.1:8080"}, std::nullopt,
         {"http://127.0.0.1:8080", "http://[fd00::2]:8080"}, {},
         {"http://127.0.0.1:8080/remote", "http://[fd00::2]:8080/remote"}},
        {"nothing granted", {}, std::nullopt, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto authority = make_builtin_authority();
        for (const auto& address : c.granted) ASSERT_TRUE(grant_panel_capability(*authority, address));
        // The case stores a string but the function takes a string_view, so the optional is
        // converted here and stays empty when nothing is kept.
        std::optional<std::string_view> keep;
        if (c.keep) keep = *c.keep;
        EXPECT_EQ(withdraw_panel_grants(*authority, keep), c.withdrawn);
        for (const auto& page : c.allowed) {
            EXPECT_TRUE(check_command_access(*authority, "desktop_list_directory", remote("session-1", page)))
                << page;
        }
        for (const auto& page : c.refused) {
            // A withdrawn origin is refused in every window, not only in the window used for the
            // allowed pages.
            for (const char* window : {"main", "settings", "session-1"}) {
                auto status = check_command_access(*authority, "desktop_list_directory", remote(window, page));
                ASSERT_FALSE(status.has_value()) << page << " in " << window;
                EXPECT_EQ(status.error(), "Command desktop_list_directory not allowed by ACL");
            }
        }
        // The local pages keep every command in every window.
        for (const char* window : {"main", "settings", "session-1", "other"}) {
            EXPECT_TRUE(check_command_access(*authority, "desktop_list_directory", local(window))) << window;
            EXPECT_TRUE(check_command_access(*authority, "plugin:event|listen", local(window))) << window;
        }
    }
}

}  // namespace
