// The probe_server_url command as the dispatcher runs it: a task that reads
// "url", loads the configuration at every call and answers the ProbeResult.
#include <gtest/gtest.h>

#include "lib/config/config_store.hpp"
#include "platform/environment.hpp"
#include "platform/runtime.hpp"
#include "server_probe/probe_fixture.hpp"
#include "server_probe/routes.hpp"

namespace mv {
namespace {

constexpr const char* kApp = "com.halvorsync.mirovane.test";

class IgnoringResponder : public shell::Responder {
public:
    void answer(const Answer&) override {}
};

class ProbeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::env_get("XDG_CONFIG_HOME");
        platform::env_set("XDG_CONFIG_HOME", folder.path().string());
        add_probe_routes(table, kApp);
    }
    void TearDown() override {
        if (previous_) platform::env_set("XDG_CONFIG_HOME", *previous_);
        else platform::env_remove("XDG_CONFIG_HOME");
    }
    Answer call(Json args) {
        const CommandRoute* route = table.find("probe_server_url");
        EXPECT_NE(route, nullptr);
        EXPECT_EQ(route->kind, CommandKind::Task);
        shell::CommandCall c{"main", "probe_server_url", std::move(args), std::make_shared<IgnoringResponder>()};
        return runtime::block_on([&] { return route->run(c); });
    }
    void write_config(const std::string& text) {
        auto path = config_file_path(kApp);
        ASSERT_TRUE(path) << path.error();
        test::write_file(*path, text);
    }

    test::TempFolder folder;
    CommandTable table;

private:
    std::optional<std::string> previous_;
};

TEST_F(ProbeCommand, RejectsABadArgumentBeforeReadingTheConfiguration) {
    write_config("{ not json");
    const std::pair<Json, const char*> cases[] = {
        {Json::object(), "invalid args `url` for command `probe_server_url`: command probe_server_url missing required key url"},
        {Json{{"url", nullptr}}, "invalid args `url` for command `probe_server_url`: "},
        {Json{{"url", 5}}, "invalid args `url` for command `probe_server_url`: "},
    };
    for (const auto& [args, prefix] : cases) {
        Answer answer = call(args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
    }
}

TEST_F(ProbeCommand, AConfigurationThatDoesNotLoadRejectsWithItsText) {
    write_config("{ not json");
    Result<AppConfig> load = load_config(kApp);
    ASSERT_FALSE(load);
    Answer answer = call({{"url", "http://127.0.0.1:1"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), load.error());
}

TEST_F(ProbeCommand, AFailedProbeIsAnAnswerNotARejection) {
    Answer answer = call({{"url", ""}, {"extra", true}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(dump_compact(*answer),
              R"({"ok":false,"normalized_url":"","product":null,"version":null,"panel_name":null,"error":"Server URL is required"})");
}

TEST_F(ProbeCommand, FollowsTheSavedStrictSettingAtEveryCall) {
    test::TestCertificates certs(folder);
    ASSERT_TRUE(certs.made);
    test::FakePanel panel(folder,
                          {{"/api/hv/server-info", {{"status", 200}, {"body", R"({"ok":true,"product":"Halvorsync"})"}}}},
                          "panel", {"--cert", certs.self_signed_cert.string(), "--key", certs.self_signed_key.string()});
    ASSERT_TRUE(panel.running());

    AppConfig strict;
    strict.tls_strict = true;
    ASSERT_TRUE(save_config(kApp, strict));
    Answer refused = call({{"url", panel.address("https")}});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ((*refused)["ok"], false);
    EXPECT_TRUE((*refused)["error"].get<std::string>().starts_with("Connection failed: ")) << refused->dump();

    ASSERT_TRUE(save_config(kApp, AppConfig{}));
    Answer passed = call({{"url", panel.address("https")}});
    ASSERT_TRUE(passed) << passed.error();
    EXPECT_EQ(dump_compact(*passed), R"({"ok":true,"normalized_url":")" + panel.address("https") +
                                         R"(","product":"Halvorsync","version":null,"panel_name":null,"error":null})");
}

}  // namespace
}  // namespace mv
