#pragma once
// Work that must run on the UI thread (the owner of GLib's default main
// context, where GTK and WebKit objects live), waited for from another
// thread. The one such helper of the GTK backends.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/gtk/ui_thread_post.hpp"

namespace mv::platform {

namespace detail {

// One piece of UI-thread work and the first value it hands to done. Work
// that the UI thread has not begun may be withdrawn: it then never runs.
template <class Value, class Start>
struct UiThreadJob {
    enum : int { kQueued, kBegun, kWithdrawn };
    explicit UiThreadJob(Start s) : start(std::move(s)) {}
    // True when the work had not begun and now never will.
    bool withdraw() {
        int queued = kQueued;
        return state.compare_exchange_strong(queued, kWithdrawn);
    }
    Start start;
    std::promise<Value> value;
    std::atomic<bool> given{false};
    std::atomic<int> state{kQueued};
};

// Begins the job on the UI thread, at once when called there; the future
// gets the first value the work hands to done.
template <class Value, class Start>
std::future<Value> begin_on_ui_thread(const std::shared_ptr<UiThreadJob<Value, Start>>& job) {
    using Job = UiThreadJob<Value, Start>;
    std::future<Value> value = job->value.get_future();
    auto run = [](const std::shared_ptr<Job>& job) {
        int queued = Job::kQueued;
        if (!job->state.compare_exchange_strong(queued, Job::kBegun)) return;
        job->start([job](Value given) {
            if (!job->given.exchange(true)) job->value.set_value(std::move(given));
        });
    };
    if (on_ui_thread()) run(job);
    else post_to_ui_thread([job, run] { run(job); });
    return value;
}

}  // namespace detail

// Runs start(done) on the UI thread (at once when called there) and waits
// for the value handed to done: start may call it itself, or leave it to a
// callback of an asynchronous GTK or WebKit request, which calls it later on
// the UI thread. Nothing when no value came within limit. The work may still
// run or finish after that, so start owns what it uses; a later value, or a
// second one, is dropped.
template <class Value, class Start>
std::optional<Value> wait_for_ui_thread(Start start, std::chrono::milliseconds limit) {
    auto job = std::make_shared<detail::UiThreadJob<Value, Start>>(std::move(start));
    std::future<Value> value = detail::begin_on_ui_thread(job);
    if (value.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return value.get();
}

// Runs start(done) on the UI thread, like wait_for_ui_thread, for work whose
// effect outlives its answer (a request another program acts on). Where the
// UI thread has not begun the work within start_limit, the work is
// withdrawn: it never runs, and the answer is nothing. Once begun, its value
// is waited for however long it takes, so that nothing is answered that the
// work then contradicts: start must answer within bounds of its own, apart
// from any wait of the UI thread itself (the one thread that carries answers
// to the pages).
template <class Value, class Start>
std::optional<Value> wait_for_ui_thread_work(Start start, std::chrono::milliseconds start_limit) {
    auto job = std::make_shared<detail::UiThreadJob<Value, Start>>(std::move(start));
    std::future<Value> value = detail::begin_on_ui_thread(job);
    if (value.wait_for(start_limit) == std::future_status::ready) return value.get();
    if (job->withdraw()) return std::nullopt;
    return value.get();
}

// The same for a function that gives its value when it returns.
template <class F>
auto run_on_ui_thread(F fn, std::chrono::milliseconds limit) -> std::optional<std::invoke_result_t<F&>> {
    using Value = std::invoke_result_t<F&>;
    return wait_for_ui_thread<Value>([fn = std::move(fn)](auto done) mutable { done(fn()); }, limit);
}

}  // namespace mv::platform
