// What the page's own JSON.stringify can write reaches the command: lone
// surrogates as U+FFFD; a request nested past the reader's limit is refused
// without exhausting the stack.
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"

namespace mv::shell {
namespace {

TEST(BridgeRequestText, ReadsLoneSurrogatesAsReplacementCharacter) {
    auto request = parse_bridge_request(
        R"({"cmd":"desktop_list_directory","args":{"path":"/tmp","x":"\ud800","y":"a\\ud800"}})");
    ASSERT_TRUE(request) << request.error();
    const ArgReader args(request->command, request->payload);
    EXPECT_EQ(args.text("path"), "/tmp");
    EXPECT_EQ(args.text("x"), "\xEF\xBF\xBD");
    EXPECT_EQ(args.text("y"), "a\\ud800");
}

TEST(BridgeRequestText, RefusesArgumentsNestedTooDeep) {
    const auto request_with_depth = [](std::size_t levels) {
        return R"({"cmd":"c","args":{"a":)" + std::string(levels, '[') + std::string(levels, ']') +
               "}}";
    };
    // The request object and the argument object are two of the levels.
    EXPECT_TRUE(parse_bridge_request(request_with_depth(kMaxJsonNesting - 2)));
    EXPECT_FALSE(parse_bridge_request(request_with_depth(kMaxJsonNesting - 1)));
    EXPECT_FALSE(parse_bridge_request(request_with_depth(30'000)));
}

}  // namespace
}  // namespace mv::shell
