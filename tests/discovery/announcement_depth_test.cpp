// A reply nested far deeper than any announcement is read without recursing
// through what it nests.
#include <gtest/gtest.h>

#include <string>

#include "discovery/announcement.hpp"

namespace {

std::string nested_list(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(AnnouncementDepth, DeepValuesAreSkippedOrRefusedWithoutCopying) {
    const std::string deep = nested_list(100'000);
    const auto skipped = mv::discovery::read_announcement(
        R"({"type":"halvorsync-announce","server":{"extra":)" + deep + R"(,"panelUrl":"https://p"}})");
    ASSERT_TRUE(skipped);
    ASSERT_TRUE(skipped->server);
    EXPECT_EQ(skipped->server->panel_url, "https://p");
    // In a field, the same value is a wrong type.
    EXPECT_FALSE(mv::discovery::read_announcement(R"(["halvorsync-announce",{"name":)" + deep + "}]"));
    EXPECT_FALSE(mv::discovery::read_announcement(R"(["halvorsync-announce",)" + deep + "]"));
}

}  // namespace
