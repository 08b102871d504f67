#include "platform/ordered_lanes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace mv::runtime {
namespace {

// Keeps the lane runners that would start, for the test to run by hand.
struct ManualStarts {
    std::vector<Job> runners;
    OrderedLanes::Starter starter() {
        return [this](Job runner) { runners.push_back(std::move(runner)); };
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
        // Running, even with nothing queued behind: no new runner.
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

// Several threads submit to their own lanes and to one shared lane on the
// blocking pool. The jobs of a lane touch their lane's record without a lock:
// only the lane's one-at-a-time order keeps them apart (a race detector sees
// any overlap), and each submitter's jobs run in its order.
TEST(OrderedLanes, SubmittersOnSeveralThreadsKeepEachLanesOrder) {
    constexpr int kThreads = 4;
    constexpr int kJobs = 200;
    OrderedLanes lanes;
    std::vector<std::vector<int>> own(kThreads);
    std::vector<std::vector<int>> shared_by(kThreads);  // per submitter, in the shared lane
    std::atomic<int> left{kThreads * kJobs * 2};
    std::promise<void> all_done;
    auto finished = [&] {
        if (--left == 0) all_done.set_value();
    };
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([&, t] {
            const std::string key = "lane-" + std::to_string(t);
            for (int i = 0; i < kJobs; ++i) {
                lanes.submit(key, [&, t, i] {
                    own[t].push_back(i);
                    finished();
                });
                lanes.submit("shared", [&, t, i] {
                    shared_by[t].push_back(i);
                    finished();
                });
            }
        });
    }
    for (std::thread& submitter : submitters) submitter.join();
    auto done = all_done.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    std::vector<int> expected(kJobs);
    for (int i = 0; i < kJobs; ++i) expected[i] = i;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(own[t], expected) << t;
        EXPECT_EQ(shared_by[t], expected) << t;
    }
}

}  // namespace
}  // namespace mv::runtime
