/*
 * Checks, through the shared application fixture, which run kind the app's own command table gives
 * its commands, and that the probe route context rereads the saved configuration each time its
 * strict-TLS reader is called. The fixture supplies table_, app_ and config_file(), so each test
 * reads or rewrites the configuration file and inspects the result with no window open.
 */
#include <gtest/gtest.h>

#include "lib/app_fixture.hpp"

namespace mv {
namespace {

class AppRoutes : public test::AppFixture {};

TEST_F(AppRoutes, RunWhereTheyBelong) {
    // Each command name is paired with the kind it must be registered under; a missing route stops
    // the loop through ASSERT_NE, so the kind check never reads a null route.
    const std::pair<const char*, CommandKind> expected[] = {
        {"get_config", CommandKind::Blocking},     {"get_server_url", CommandKind::Blocking},
        {"set_tls_strict", CommandKind::Blocking}, {"set_ui_lang", CommandKind::Blocking},
        {"get_client_info", CommandKind::Ui},      {"get_system_locale", CommandKind::Ui},
        {"open_session", CommandKind::Task},   {"open_settings", CommandKind::Task},
        {"set_server_url", CommandKind::Task}, {"sign_out", CommandKind::Task},
        {"reset_client", CommandKind::Task},   {"close_current_window", CommandKind::Ui},
    };
    for (const auto& [name, kind] : expected) {
        const CommandRoute* route = table_.find(name);
        ASSERT_NE(route, nullptr) << name;
        EXPECT_EQ(route->kind, kind) << name;
    }
    // The other components add the rest.
    EXPECT_EQ(table_.find("probe_server_url"), nullptr);
}

// The probe command's strict-TLS setting is the saved configuration's, read
// again at every call; a configuration that does not load is its error.
TEST_F(AppRoutes, ProbeContextReadsTheSavedStrictSettingAtEveryCall) {
    // The context is built once, before any case, so the later cases show it keeps no cached
    // value: each write or removal of the file shows up on the next tls_strict call.
    const ProbeRouteContext context = probe_route_context(app_);
    // A null file means the file is removed, and that reads as false rather than as an error; the
    // malformed text must fail with the parser's own message and position.
    const std::pair<const char*, Result<bool>> cases[] = {
        {nullptr, false},  // no file
        {R"({"tls_strict": true})", true},
        {R"({"tls_strict": false})", false},
        {"{ not json", fail("key must be a string at line 1 column 3")},
    };
    for (const auto& [file, expected] : cases) {
        if (file) {
            test::write_file(config_file(), file);
        } else {
            std::filesystem::remove(config_file());
        }
        const Result<bool> read = context.tls_strict();
        // Presence is compared first, so the value or error comparison below only runs when both
        // sides hold the same alternative.
        ASSERT_EQ(read.has_value(), expected.has_value()) << (file ? file : "(no file)");
        if (read) {
            EXPECT_EQ(*read, *expected) << file;
        } else {
            EXPECT_EQ(read.error(), expected.error()) << file;
        }
    }
}

}  // namespace
}  // namespace mv
