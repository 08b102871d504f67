// The probe_server_url command as the dispatcher runs it: a task that reads
// "url", asks its context for the strict-TLS setting at every call and
// answers the ProbeResult.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/runtime.hpp"
#include "server_probe/probe_fixture.hpp"
#include "server_probe/routes.hpp"

namespace mv {
namespace {

// Discards anything sent through the responder; the tests read the value the route returns
// instead.
class IgnoringResponder : public shell::Responder {
public:
    void answer(const Answer&) override {}
};

class ProbeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback counts each call, then either fails with setting_error or returns the
        // current strict flag. Tests can therefore change the flag between calls and see whether
        // the setting was read.
        add_probe_routes(table, {.tls_strict = [this]() -> Result<bool> {
                                     ++settings_asked;
                                     if (setting_error) return fail(*setting_error);
                                     return strict.load();
                                 }});
    }
    // Looks the route up by name, expects it to be a Task, and waits for it with block_on so each
    // call finishes before the test goes on.
    Answer call(Json args) {
        const CommandRoute* route = table.find("probe_server_url");
        EXPECT_NE(route, nullptr);
        EXPECT_EQ(route->kind, CommandKind::Task);
        shell::CommandCall c{"main", "probe_server_url", std::move(args), std::make_shared<IgnoringResponder>()};
        return runtime::block_on([&] { return route->run(c); });
    }

    test::TempFolder folder;
    CommandTable table;
    std::atomic<bool> strict = false;
    std::optional<std::string> setting_error;
    std::atomic<int> settings_asked = 0;
};

TEST_F(ProbeCommand, RejectsABadArgumentBeforeAskingTheSetting) {
    setting_error = "the setting cannot be read";
    // A missing key, a null and a number are each rejected. setting_error is set first, so reading
    // the setting too early would show in the error text as well as in settings_asked.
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
    EXPECT_EQ(settings_asked, 0);
}

TEST_F(ProbeCommand, ASettingThatCannotBeReadRejectsWithItsText) {
    setting_error = "EOF while parsing a value at line 1 column 0";
    // With a valid url the setting is read, and its error text becomes the rejection unchanged.
    Answer answer = call({{"url", "http://127.0.0.1:1"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), *setting_error);
}

TEST_F(ProbeCommand, AFailedProbeIsAnAnswerNotARejection) {
    // An empty url still reaches the probe, which answers ok:false with its own message; the
    // unknown "extra" key does not cause a rejection.
    Answer answer = call({{"url", ""}, {"extra", true}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(dump_compact(*answer),
              R"({"ok":false,"normalized_url":"","product":null,"version":null,"panel_name":null,"error":"Server URL is required"})");
}

TEST_F(ProbeCommand, FollowsTheStrictSettingAtEveryCall) {
    test::TestCertificates certs(folder);
    ASSERT_TRUE(certs.made);
    test::FakePanel panel(folder,
                          {{"/api/hv/server-info", {{"status", 200}, {"body", R"({"ok":true,"product":"Halvorsync"})"}}}},
                          "panel", {"--cert", certs.self_signed_cert.string(), "--key", certs.self_signed_key.string()});
    ASSERT_TRUE(panel.running());

    // Strict mode refuses the self-signed certificate, but this comes back as an answer with ok
    // false, not as a rejection.
    strict = true;
    Answer refused = call({{"url", panel.address("https")}});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(std::get<OrderedJson>(*refused)["ok"], false);
    EXPECT_TRUE(std::get<OrderedJson>(*refused)["error"].get<std::string>().starts_with("Connection failed: ")) << dump_compact(*refused);

    // Flipping the flag on the same table changes the outcome, which shows the setting is read on
    // every call.
    strict = false;
    Answer passed = call({{"url", panel.address("https")}});
    ASSERT_TRUE(passed) << passed.error();
    EXPECT_EQ(dump_compact(*passed), R"({"ok":true,"normalized_url":")" + panel.address("https") +
                                         R"(","product":"Halvorsync","version":null,"panel_name":null,"error":null})");
}

}  // namespace
}  // namespace mv
