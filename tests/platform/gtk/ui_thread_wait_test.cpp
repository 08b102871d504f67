// Work handed to the UI thread (the owner of GLib's default main context,
// here the test's own thread), posted or waited for from other threads, and
// objects given up there.
#include "platform/gtk/ui_thread_wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/ui_thread_post.hpp"

namespace mv::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = std::chrono::milliseconds(30'000);

class UiThreadWait : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_main_context_acquire(nullptr)); }
    void TearDown() override {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_main_context_release(nullptr);
    }

    // Runs the UI thread's loop until done() holds (or a generous limit).
    void run_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kGenerous;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(done());
    }

    const std::thread::id ui_thread_ = std::this_thread::get_id();
};

TEST_F(UiThreadWait, AFunctionRunsOnTheUiThreadAndGivesItsValue) {
    std::optional<std::optional<bool>> got;
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        got = run_on_ui_thread([this] { return std::this_thread::get_id() == ui_thread_; }, kGenerous);
        finished = true;
    });
    run_until([&] { return finished.load(); });
    waiter.join();
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE(**got);
}

// An asynchronous request: its callback hands the value over later, on a
// later turn of the loop.
TEST_F(UiThreadWait, AValueGivenLaterByACallbackIsWaitedFor) {
    std::optional<std::optional<std::string>> got;
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        got = wait_for_ui_thread<std::string>(
            [](auto done) {
                auto* later = new std::function<void()>([done] { done("answered"); });
                g_idle_add(
                    [](gpointer data) -> gboolean {
                        auto* call = static_cast<std::function<void()>*>(data);
                        (*call)();
                        delete call;
                        return G_SOURCE_REMOVE;
                    },
                    later);
            },
            kGenerous);
        finished = true;
    });
    run_until([&] { return finished.load(); });
    waiter.join();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, "answered");
}

TEST_F(UiThreadWait, OnTheUiThreadItRunsAtOnce) {
    auto got = run_on_ui_thread([this] { return std::this_thread::get_id() == ui_thread_; }, 0ms);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got);
}

// The UI thread does not turn in time: the waiter gives up with nothing; the
// work still runs later and its late value (and a second one) is dropped.
TEST_F(UiThreadWait, NothingWhenTheUiThreadDoesNotAnswerInTime) {
    std::atomic<int> runs{0};
    std::optional<int> got = 1;
    std::thread waiter([&] {
        got = wait_for_ui_thread<int>(
            [&runs](auto done) {
                ++runs;
                done(7);
                done(8);
            },
            20ms);
    });
    waiter.join();
    EXPECT_FALSE(got);
    run_until([&] { return runs.load() == 1; });
}

// Work whose effect outlives its answer: withdrawn when the UI thread has
// not begun it in time, waited for to the end once begun.
TEST_F(UiThreadWait, WorkNotBegunInTimeIsWithdrawnAndNeverRuns) {
    std::atomic<int> runs{0};
    std::optional<int> got = 1;
    std::thread waiter([&] {
        got = wait_for_ui_thread_work<int>(
            [&runs](auto done) {
                ++runs;
                done(7);
            },
            20ms);
    });
    waiter.join();
    EXPECT_FALSE(got);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(UiThreadWait, WorkBegunInTimeIsWaitedForPastTheLimit) {
    constexpr auto kStartLimit = 1000ms;
    std::function<void(int)> answer;
    std::optional<int> got;
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        got = wait_for_ui_thread_work<int>([&answer](auto done) { answer = done; }, kStartLimit);
        finished = true;
    });
    run_until([&] { return static_cast<bool>(answer); });
    // The work began after the waiter's limit started: once this much has
    // passed since, the limit has passed too.
    std::this_thread::sleep_for(kStartLimit + 100ms);
    EXPECT_FALSE(finished.load());
    answer(9);
    answer(10);
    waiter.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 9);
}

// Nobody owns the context (the UI thread's loop has ended, or is between
// turns): the work never runs on the waiting thread, only when the UI thread
// turns its loop again.
TEST(UiThreadWaitWithoutOwner, WorkNeverRunsOnTheWaitingThread) {
    std::atomic<bool> ran_on_waiter{false};
    std::atomic<bool> ran{false};
    std::thread waiter([&] {
        const auto waiting = std::this_thread::get_id();
        (void)run_on_ui_thread(
            [&, waiting] {
                ran_on_waiter = std::this_thread::get_id() == waiting;
                ran = true;
                return 0;
            },
            50ms);
    });
    waiter.join();
    EXPECT_FALSE(ran_on_waiter.load());
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!ran && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    g_main_context_release(nullptr);
    EXPECT_TRUE(ran.load());
    EXPECT_FALSE(ran_on_waiter.load());
}

// Posted work runs on a later turn of the loop, also when posted there.
TEST_F(UiThreadWait, PostedWorkRunsOnALaterTurn) {
    bool ran = false;
    post_to_ui_thread([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    run_until([&] { return ran; });
}

// Work withdrawn before it ran never runs, and what it held is let go.
TEST_F(UiThreadWait, WithdrawnWorkNeverRunsAndLetsGoOfWhatItHeld) {
    bool ran = false;
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    const SourceRef source = post_to_ui_thread([&ran, held = std::move(held)] { ran = *held == 1; });
    withdraw(source);
    EXPECT_TRUE(watch.expired());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(ran);
    withdraw(source);  // once more: nothing
}

// The last holder of a UI-thread object ends on a worker: the object is
// given up on the UI thread, not on the worker.
TEST_F(UiThreadWait, AnObjectLetGoOfOnAWorkerIsGivenUpOnTheUiThread) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    std::atomic<bool> finalized_on_ui_thread{false};
    std::atomic<bool> finalized{false};
    struct Seen {
        std::thread::id ui_thread;
        std::atomic<bool>* on_ui_thread;
        std::atomic<bool>* finalized;
    } seen{ui_thread_, &finalized_on_ui_thread, &finalized};
    g_object_weak_ref(
        object,
        [](gpointer data, GObject*) {
            auto* seen = static_cast<Seen*>(data);
            *seen->on_ui_thread = std::this_thread::get_id() == seen->ui_thread;
            *seen->finalized = true;
        },
        &seen);
    auto held = std::make_unique<UiThreadRef<GObject>>(ObjectRef<GObject>::adopt(object));
    std::thread worker([held = std::move(held)]() mutable { held.reset(); });
    worker.join();
    EXPECT_FALSE(finalized.load());
    run_until([&] { return finalized.load(); });
    EXPECT_TRUE(finalized_on_ui_thread.load());
}

}  // namespace
}  // namespace mv::platform
