#include "platform/thread.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

// Touches both ends of a frame larger than the usual 8 MiB default stack, so
// it only survives on a thread that really got the larger stack.
[[gnu::noinline]] int use_large_frame() {
    constexpr std::size_t size = 12u << 20;
    volatile char frame[size];
    frame[size - 1] = 1;
    frame[0] = 2;
    return frame[0] + frame[size - 1];
}

TEST(RunOnThreadWithStack, RunsOnAnotherThreadWithTheLargeStack) {
    const auto caller = std::this_thread::get_id();
    std::thread::id runner;
    int result = 0;
    auto status = run_on_thread_with_stack(16u << 20, [&] {
        runner = std::this_thread::get_id();
        result = use_large_frame();
    });
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_NE(runner, caller);
    EXPECT_EQ(result, 3);
}

TEST(RunOnThreadWithStack, TinyRequestIsRaisedToTheMinimum) {
    bool ran = false;
    EXPECT_TRUE(run_on_thread_with_stack(1, [&] { ran = true; }).has_value());
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace mv::platform
