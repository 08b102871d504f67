#include "shell/sent_text_in_log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mv::shell {
namespace {

TEST(SentTextInLog, RepeatsAShortPrefixOfALongText) {
    const std::string fits(kLoggedPrefixBytes, 'c');
    const std::string two_byte = std::string(kLoggedPrefixBytes - 1, 'c') + "\xc3\xa9" + std::string(100, 'c');
    const struct {
        std::string sent;
        std::string logged;
    } cases[] = {
        {"", ""},
        {"plugin:event|emit", "plugin:event|emit"},
        {fits, fits},
        {fits + "c", fits + "... (97 bytes)"},
        {std::string(64 * 1024 * 1024, 'c'), fits + "... (67108864 bytes)"},
        // A character the cut would split is left out whole.
        {two_byte, std::string(kLoggedPrefixBytes - 1, 'c') + "... (197 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.size());
        EXPECT_EQ(sent_text_in_log(c.sent), c.logged);
    }
}

}  // namespace
}  // namespace mv::shell
