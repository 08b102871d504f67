#include <gtest/gtest.h>

#include "lib/app_fixture.hpp"

namespace mv {
namespace {

class AppRoutes : public test::AppFixture {};

TEST_F(AppRoutes, RunWhereTheyBelong) {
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

}  // namespace
}  // namespace mv
