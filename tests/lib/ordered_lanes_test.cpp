#include "lib/ordered_lanes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace mv {
namespace {

// Keeps the lane runners that would start, for the test to run by hand.
struct ManualStarts {
    std::vector<runtime::Job> runners;
    OrderedLanes::Starter starter() {
        return [this](runtime::Job runner) { runners.push_back(std::move(runner)); };
    }
};

TEST(OrderedLanes, OneRunnerPerLaneRunsItsJobsInOrder) {
    ManualStarts starts;
    OrderedLanes lanes(starts.starter());
    std::vector<std::string> log;
    lanes.submit("a", [&] { log.push_back("a1"); });
    lanes.submit("b", [&] { log.push_back("b1"); });
    lanes.submit("a", [&] { log.push_back("a2"); });
    ASSERT_EQ(starts.runners.size(), 2u);
    EXPECT_TRUE(log.empty());
    starts.runners[1]();
    starts.runners[0]();
    EXPECT_EQ(log, (std::vector<std::string>{"b1", "a1", "a2"}));
    // An emptied lane is gone: the next job starts it anew.
    lanes.submit("a", [&] { log.push_back("a3"); });
    ASSERT_EQ(starts.runners.size(), 3u);
    starts.runners[2]();
    EXPECT_EQ(log.back(), "a3");
}

TEST(OrderedLanes, AJobQueuedWhileItsLaneRunsJoinsThatRun) {
    ManualStarts starts;
    OrderedLanes lanes(starts.starter());
    std::vector<std::string> log;
    lanes.submit("a", [&] {
        lanes.submit("a", [&] { log.push_back("second"); });
        log.push_back("first");
    });
    ASSERT_EQ(starts.runners.size(), 1u);
    starts.runners[0]();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(starts.runners.size(), 1u);
}

// On the blocking pool: a lane whose job waits does not hold another lane,
// which would otherwise never release it.
TEST(OrderedLanes, LanesRunAtTheSameTimeOnTheBlockingPool) {
    OrderedLanes lanes;
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    std::promise<bool> first_done;
    auto first = first_done.get_future();
    lanes.submit("a", [released, &first_done] {
        first_done.set_value(released.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    });
    lanes.submit("b", [release] { release->set_value(); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(first.get());
}

}  // namespace
}  // namespace mv
