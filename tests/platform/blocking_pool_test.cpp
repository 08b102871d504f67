#include "platform/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mv::runtime {
namespace {

// Only a limit against hanging forever when the pool is broken.
constexpr auto kGenerousLimit = std::chrono::seconds(60);

// Starts threads as the pool asks, noting which thread asked; refuses every
// start past `allowed` (the starter thread included).
struct NotingStarter {
    std::mutex mutex;
    std::vector<std::thread::id> askers;
    unsigned allowed = ~0u;

    BlockingPool::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            {
                std::lock_guard lock(mutex);
                askers.push_back(std::this_thread::get_id());
                if (askers.size() > allowed) return false;
            }
            return BlockingPool::start_detached_thread(std::move(body));
        };
    }
};

// Jobs that wait until released, and say when all of them run at once.
struct HeldJobs {
    explicit HeldJobs(int count) : count(count), released(release.get_future().share()) {}
    const int count;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::promise<void> all_started;
    std::promise<void> all_finished;
    std::promise<void> release;
    std::shared_future<void> released;

    BlockingPool::Job job(const std::shared_ptr<HeldJobs>& self) {
        return [self] {
            if (++self->started == self->count) self->all_started.set_value();
            self->released.wait();
            if (++self->finished == self->count) self->all_finished.set_value();
        };
    }
};

// The pools are never destroyed (their threads are detached), as in the
// runtime; the starters outlive them.
BlockingPool& leaked_pool(unsigned max_threads, NotingStarter& starter) {
    return *new BlockingPool(max_threads, starter.starter());
}

// Submits jobs that end at once; true when all of them have ended.
bool all_end(BlockingPool& pool, int jobs) {
    auto held = std::make_shared<HeldJobs>(jobs);
    auto all_finished = held->all_finished.get_future();
    held->release.set_value();
    for (int i = 0; i < jobs; ++i) pool.submit(held->job(held));
    return all_finished.wait_for(kGenerousLimit) == std::future_status::ready;
}

TEST(BlockingPool, ThreadsAreStartedOffTheSubmittingThread) {
    static NotingStarter starter;
    BlockingPool& pool = leaked_pool(64, starter);
    constexpr int jobs = 16;
    auto held = std::make_shared<HeldJobs>(jobs);
    auto all_started = held->all_started.get_future();
    for (int i = 0; i < jobs; ++i) pool.submit(held->job(held));
    ASSERT_EQ(all_started.wait_for(kGenerousLimit), std::future_status::ready)
        << held->started << " of " << jobs << " held jobs started";
    held->release.set_value();
    std::lock_guard lock(starter.mutex);
    ASSERT_EQ(starter.askers.size(), 1u + jobs);  // the starter thread, then one thread a job
    EXPECT_EQ(starter.askers.front(), std::this_thread::get_id());  // the pool's own starter
    for (std::size_t i = 1; i < starter.askers.size(); ++i) {
        EXPECT_NE(starter.askers[i], std::this_thread::get_id()) << "thread " << i << " was started by the submitter";
    }
}

TEST(BlockingPool, JobsPastTheThreadCeilingWaitForAThread) {
    static NotingStarter starter;
    BlockingPool& pool = leaked_pool(2, starter);
    ASSERT_TRUE(all_end(pool, 6));
    std::lock_guard lock(starter.mutex);
    EXPECT_LE(starter.askers.size(), 3u);  // the starter and at most two threads
}

// The system refuses more threads: the queued jobs run on the threads there
// are, one after another.
TEST(BlockingPool, ARefusedStartLeavesTheJobsToTheThreadsThereAre) {
    static NotingStarter starter;
    starter.allowed = 2;  // the starter thread and one thread for jobs
    BlockingPool& pool = leaked_pool(64, starter);
    ASSERT_TRUE(all_end(pool, 5));
}

}  // namespace
}  // namespace mv::runtime
