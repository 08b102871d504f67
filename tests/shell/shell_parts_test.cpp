#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/bridge_script.hpp"
#include "shell/browser_arguments.hpp"
#include "shell/event_listeners.hpp"
#include "shell/label_registry.hpp"
#include "shell/link_policy.hpp"

namespace mv::shell {
namespace {

TEST(LabelRegistry, ReservesEachLabelOnce) {
    LabelRegistry registry;
    ASSERT_TRUE(registry.reserve("main"));
    auto again = registry.reserve("main");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window with label `main` already exists");
    EXPECT_TRUE(registry.reserve("session-abc"));
    EXPECT_EQ(registry.labels(), (std::vector<std::string>{"main", "session-abc"}));
    EXPECT_FALSE(registry.release("main"));
    EXPECT_TRUE(registry.reserve("main"));
    EXPECT_FALSE(registry.release("session-abc"));
    EXPECT_TRUE(registry.release("main"));
    EXPECT_TRUE(registry.empty());
}

TEST(LabelRegistry, TwoThreadsRacingForOneLabelGetOneWindow) {
    for (int round = 0; round < 50; ++round) {
        LabelRegistry registry;
        std::atomic<int> won{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                if (registry.reserve("session-dev1")) ++won;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(won.load(), 1);
    }
}

TEST(EventListeners, DeliversOnlyToViewsThatListen) {
    EventListeners listeners;
    const auto a = listeners.add("main", "ping");
    const auto b = listeners.add("session-x", "ping");
    listeners.add("session-x", "other");
    EXPECT_NE(a, b);
    EXPECT_EQ(listeners.views_listening("ping"), (std::vector<std::string>{"main", "session-x"}));
    EXPECT_FALSE(listeners.remove("main", "ping", b));   // another view's id
    EXPECT_FALSE(listeners.remove("main", "other", a));  // another event
    EXPECT_TRUE(listeners.remove("main", "ping", a));
    EXPECT_EQ(listeners.views_listening("ping"), (std::vector<std::string>{"session-x"}));
    listeners.clear("session-x");
    EXPECT_TRUE(listeners.views_listening("ping").empty());
    EXPECT_TRUE(listeners.views_listening("other").empty());
}

TEST(EventListeners, ShellEventsAreReserved) {
    EXPECT_TRUE(is_shell_event(kFileDropEvent));
    EXPECT_TRUE(is_shell_event("mirovane://anything"));
    EXPECT_FALSE(is_shell_event("file-drop"));
}

TEST(BrowserArguments, TakesOnlyWholeSwitches) {
    struct Case {
        const char* value;
        bool ignore_certificates;
        bool autoplay;
        bool gpu_disabled;
    };
    const std::string strict =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,UseSurfaceLayerForVideo "
        "--enable-gpu-rasterization --enable-accelerated-video-decode "
        "--enable-features=PlatformAV1VideoDecoder,PlatformHEVCDecoderSupport,VaapiVideoDecoder,WebCodecs "
        "--autoplay-policy=no-user-gesture-required";
    const std::string lenient = "--ignore-certificate-errors " + strict;
    const Case cases[] = {
        {"", false, false, false},
        {strict.c_str(), false, true, false},
        {lenient.c_str(), true, true, false},
        {"--ignore-certificate-errors", true, false, false},
        {"  --disable-gpu\t--ignore-certificate-errors\n", true, false, true},
        {"--ignore-certificate-errors-spki-list=abc", false, false, false},
        {"x--ignore-certificate-errors", false, false, false},
        {"--IGNORE-CERTIFICATE-ERRORS", false, false, false},
    };
    for (const Case& c : cases) {
        const BrowserArguments parsed = parse_browser_arguments(c.value);
        EXPECT_EQ(parsed.ignore_certificate_errors, c.ignore_certificates) << c.value;
        EXPECT_EQ(parsed.autoplay_without_gesture, c.autoplay) << c.value;
        EXPECT_EQ(parsed.gpu_disabled, c.gpu_disabled) << c.value;
    }
}

TEST(LinkPolicy, OpensOnlyTheFourSchemes) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.test/", true},   {"https://127.0.0.1/x", true}, {"mailto:a@b.test", true},
        {"tel:+123", true},               {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"HTTP://upper.test/", false},    {"ftp://host/", false},        {" https://lead.test", false},
        {"", false},                      {"httpx://host", false},       {"smb://host/share", false},
    };
    for (const auto& [url, openable] : cases) EXPECT_EQ(is_openable_link(url), openable) << url;
}

TEST(LinkPolicy, WindowLabelsAndFirstPages) {
    EXPECT_TRUE(is_valid_window_label("session-ab_12"));
    EXPECT_TRUE(is_valid_window_label("tools/x:y"));
    EXPECT_FALSE(is_valid_window_label(""));
    EXPECT_FALSE(is_valid_window_label("a b"));
    EXPECT_FALSE(is_valid_window_label("é"));
    EXPECT_FALSE(is_valid_window_label(std::string(129, 'a')));

    const std::pair<const char*, PageTarget> targets[] = {
        {"http://127.0.0.1:8080/remote", PageTarget::Remote}, {"https://panel.test/", PageTarget::Remote},
        {"settings.html", PageTarget::Local},                  {"/setup.html", PageTarget::Local},
        {"file:///etc/passwd", PageTarget::Refused},           {"javascript:alert(1)", PageTarget::Refused},
        {"data:text/html,x", PageTarget::Refused},             {"../x.html", PageTarget::Refused},
        {"/", PageTarget::Refused},
    };
    for (const auto& [url, target] : targets) EXPECT_EQ(classify_page_target(url), target) << url;
}

TEST(BridgeScript, ShellOpenScriptUsesTheBridge) {
    EXPECT_NE(shell_open_script().find("__MIROVANE__"), std::string_view::npos);
}

}  // namespace
}  // namespace mv::shell
