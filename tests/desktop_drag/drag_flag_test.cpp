// The drag flag: one hold at a time, given back on every path.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <utility>

#include "desktop_drag/drag_flag.hpp"

namespace mv::drag {
namespace {

TEST(DragFlag, OneHoldAtATimeAndGivenBackWhenItGoes) {
    std::atomic<int> flag{0};
    {
        auto first = DragFlagHold::take(flag);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(flag.load(), 1);
        EXPECT_FALSE(DragFlagHold::take(flag).has_value());
        EXPECT_EQ(flag.load(), 1) << "a refused take leaves the flag alone";
    }
    EXPECT_EQ(flag.load(), 0);
    EXPECT_TRUE(DragFlagHold::take(flag).has_value());
    EXPECT_EQ(flag.load(), 0);
}

TEST(DragFlag, AMovedHoldGivesTheFlagBackOnce) {
    std::atomic<int> flag{0};
    std::optional<DragFlagHold> moved;
    {
        auto hold = DragFlagHold::take(flag);
        moved.emplace(std::move(*hold));
    }
    EXPECT_EQ(flag.load(), 1) << "the moved-from hold must not give it back";
    moved->release();
    EXPECT_EQ(flag.load(), 0);
    auto next = DragFlagHold::take(flag);
    ASSERT_TRUE(next.has_value());
    moved.reset();  // a released hold leaves the next one's flag alone
    EXPECT_EQ(flag.load(), 1);
}

}  // namespace
}  // namespace mv::drag
