// What the page's own JSON.stringify can write reaches the command: lone
// surrogates as U+FFFD; a payload nested past the reader's limit is refused
// without exhausting the stack.
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"

namespace mv::shell {
namespace {

TEST(BridgeRequestText, ReadsLoneSurrogatesAsReplacementCharacter) {
    auto payload = parse_bridge_payload(R"({"args":{"path":"/tmp","x":"\ud800","y":"a\\ud800"}})");
    ASSERT_TRUE(payload) << payload.error();
    const ArgReader args("desktop_list_directory", *payload);
    EXPECT_EQ(args.text("path"), "/tmp");
    EXPECT_EQ(args.text("x"), "\xEF\xBF\xBD");
    EXPECT_EQ(args.text("y"), "a\\ud800");
}

TEST(BridgeRequestText, RefusesArgumentsNestedTooDeep) {
    const auto payload_with_depth = [](std::size_t levels) {
        return R"({"args":{"a":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    // The payload object and the argument object are two of the levels.
    EXPECT_TRUE(parse_bridge_payload(payload_with_depth(kMaxJsonNesting - 2)));
    EXPECT_FALSE(parse_bridge_payload(payload_with_depth(kMaxJsonNesting - 1)));
    EXPECT_FALSE(parse_bridge_payload(payload_with_depth(30'000)));
}

}  // namespace
}  // namespace mv::shell
