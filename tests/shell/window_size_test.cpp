#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/window_size.hpp"

namespace mv::shell {
namespace {

TEST(WindowSize, SizesAreHeldWithinWhatTheDisplaySystemAccepts) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double pixels;
        int size;
        int min_size;
    };
    const Case cases[] = {
        {800, 800, 800},
        {799.5, 800, 800},
        {32767, 32767, 32767},
        {32767.4, 32767, 32767},
        {32768, 32767, 32767},
        {100000, 32767, 32767},
        {1e308, 32767, 32767},
        {kInf, 32767, 32767},
        {1, 1, 1},
        {0.4, 1, 0},
        {0, 1, 0},
        {-5, 1, 0},
        {-1e308, 1, 0},
        {-kInf, 1, 0},
        {std::nan(""), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(clamp_window_size(c.pixels), c.size);
        EXPECT_EQ(clamp_min_window_size(c.pixels), c.min_size);
    }
}

}  // namespace
}  // namespace mv::shell
