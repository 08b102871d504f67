#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

TEST(Clock, NanosAndMillisAgree) {
    const auto nanos = nanos_since_epoch();
    const auto millis = millis_since_epoch();
    EXPECT_GT(nanos, 1'600'000'000'000'000'000u);  // after September 2020
    EXPECT_GE(millis, nanos / 1'000'000u);
}

}  // namespace
}  // namespace mv::platform
