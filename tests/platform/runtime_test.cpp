#include "platform/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace mv::runtime {
namespace {

// Only a limit against hanging forever when the runtime is broken.
constexpr auto kGenerousLimit = std::chrono::seconds(60);

TEST(Runtime, BlockOnRunsOnAWorkerAndReturnsItsValue) {
    const auto caller = std::this_thread::get_id();
    EXPECT_FALSE(on_worker_thread());
    auto [id, on_worker] = block_on([] { return std::pair(std::this_thread::get_id(), on_worker_thread()); });
    EXPECT_NE(id, caller);
    EXPECT_TRUE(on_worker);
    EXPECT_EQ(block_on([] { return 6 * 7; }), 42);
}

TEST(Runtime, SpawnBlockingFromATaskIsWaitedFor) {
    const auto answer = block_on([] {
        auto future = spawn_blocking([] { return on_worker_thread() ? -1 : 42; });
        return wait(std::move(future));
    });
    EXPECT_EQ(answer, 42);
}

TEST(Runtime, BlockOnInsideATaskDoesNotDeadlock) {
    EXPECT_EQ(block_on([] { return block_on([] { return 7; }); }), 7);
}

// Every task waits until all of them have started; with only one thread per
// processor this finishes only when waiting workers are replaced by spares.
TEST(Runtime, MoreWaitingTasksThanWorkersAllFinish) {
    const int tasks = 4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 3;
    struct Shared {
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
        std::promise<void> all_started;
        std::promise<void> all_finished;
    };
    auto shared = std::make_shared<Shared>();
    std::shared_future<void> gate = shared->all_started.get_future().share();
    auto done = shared->all_finished.get_future();
    for (int i = 0; i < tasks; ++i) {
        spawn([shared, gate, tasks] {
            if (++shared->started == tasks) shared->all_started.set_value();
            {
                WaitScope scope;
                gate.wait();
            }
            if (++shared->finished == tasks) shared->all_finished.set_value();
        });
    }
    ASSERT_EQ(done.wait_for(kGenerousLimit), std::future_status::ready)
        << shared->started << " of " << tasks << " tasks started";
}

TEST(Runtime, BlockingJobsRunAtOnceEvenWhenOthersBlock) {
    // Many blocking jobs held at once: each needs its own thread.
    constexpr int jobs = 64;
    struct Shared {
        std::atomic<int> started{0};
        std::promise<void> all_started;
        std::promise<void> release;
    };
    auto shared = std::make_shared<Shared>();
    std::shared_future<void> released = shared->release.get_future().share();
    auto all_started = shared->all_started.get_future();
    std::vector<std::future<void>> results;
    for (int i = 0; i < jobs; ++i) {
        results.push_back(spawn_blocking([shared, released] {
            if (++shared->started == jobs) shared->all_started.set_value();
            released.wait();
        }));
    }
    ASSERT_EQ(all_started.wait_for(kGenerousLimit), std::future_status::ready)
        << shared->started << " of " << jobs << " blocking jobs started";
    shared->release.set_value();
    for (auto& result : results) EXPECT_EQ(result.wait_for(kGenerousLimit), std::future_status::ready);
}


// Leaves one worker task and one blocking job blocked for good. The check is
// this program's own exit: nothing may join or wait for them, or it hangs.
TEST(Runtime, TasksStillBlockedAtExitAreLeftBehind) {
    // Never destroyed: the blocked tasks still wait on it while the program
    // ends, and each holds its own copy of the future.
    static auto* const never = new std::promise<void>();
    const std::shared_future<void> blocked = never->get_future().share();
    auto worker_blocking = std::make_shared<std::promise<void>>();
    auto job_blocking = std::make_shared<std::promise<void>>();
    auto worker_started = worker_blocking->get_future();
    auto job_started = job_blocking->get_future();
    spawn([worker_blocking, blocked] {
        worker_blocking->set_value();
        WaitScope scope;
        blocked.wait();
    });
    spawn_blocking_job([job_blocking, blocked] {
        job_blocking->set_value();
        blocked.wait();
    });
    EXPECT_EQ(worker_started.wait_for(kGenerousLimit), std::future_status::ready);
    EXPECT_EQ(job_started.wait_for(kGenerousLimit), std::future_status::ready);
}

}  // namespace
// Jobs stuck on a file system hold file-pool threads alone: more of them
// than there are workers leave the workers, the blocking pool and the next
// file job free.
TEST(Runtime, StuckFileJobsHoldNoOtherThread) {
    const unsigned stuck = std::max(1u, std::thread::hardware_concurrency()) + 4;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto started = std::make_shared<std::atomic<unsigned>>(0);
    for (unsigned i = 0; i < stuck; ++i) {
        spawn_file_job([released, started] {
            ++*started;
            released.wait();
        });
    }
    struct Case {
        const char* name;
        void (*start)(Job);
    };
    const Case cases[] = {{"worker", spawn}, {"blocking", spawn_blocking_job}, {"file", spawn_file_job}};
    for (const auto& c : cases) {
        auto ran = std::make_shared<std::promise<void>>();
        auto done = ran->get_future();
        c.start([ran] { ran->set_value(); });
        EXPECT_EQ(done.wait_for(kGenerousLimit), std::future_status::ready) << c.name;
    }
    const auto deadline = std::chrono::steady_clock::now() + kGenerousLimit;
    while (*started < stuck && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(*started, stuck);  // each on a thread of its own, all at once
    release->set_value();
}

}  // namespace mv::runtime
