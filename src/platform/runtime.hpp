#pragma once
// The process-wide async runtime: a worker pool (one thread per logical
// processor, created at first use), a blocking pool that grows on demand up
// to 512 threads, and a file pool that grows the same way and runs file-system
// work alone: a file system that never answers can hold its threads, never
// the workers' or the blocking pool's. One owner (a document) holds at most
// kFileThreadsPerOwner of the file pool's threads; its other jobs wait in
// its own queue, so that one page cannot starve the rest. Tasks are
// detached: nothing joins them at exit.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace mv::runtime {

using Job = std::function<void()>;

// Runs job on a worker thread; returns at once.
void spawn(Job job);
// Runs job on a thread of the blocking pool; returns at once.
void spawn_blocking_job(Job job);
// Runs job on a thread of the file pool; returns at once. A job there may
// wait on a file system for as long as it takes: the pool starts another
// thread for the next job while every thread it has is busy.
void spawn_file_job(Job job);

// The most file-pool threads one owner's jobs hold at once.
inline constexpr unsigned kFileThreadsPerOwner = 64;
// Runs job on the file pool on behalf of owner: at once while fewer than
// kFileThreadsPerOwner of owner's jobs run, else after owner's earlier
// queued jobs, when one of its running jobs ends. Returns at once.
void spawn_owned_file_job(const std::string& owner, Job job);

// Runs fn on the blocking pool; the future gives its value. From a worker,
// wait for it with wait(): the worker pool then lends another thread to other
// tasks for as long as this one waits.
template <class F>
auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    spawn_blocking_job([task] { (*task)(); });
    return future;
}

// Marks the calling worker as waiting for the length of a scope, so that a
// spare worker runs queued tasks meanwhile. Harmless on any other thread.
class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    bool active_;
};

// Waits for a future without starving the worker pool.
template <class T>
T wait(std::future<T> future) {
    WaitScope scope;
    return future.get();
}

// Runs fn on a worker and blocks the calling (non-runtime) thread until it
// returns its value. Called on a worker, it waits like wait().
template <class F>
auto block_on(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    spawn([task] { (*task)(); });
    return wait(std::move(future));
}

// True on a thread of the worker pool.
bool on_worker_thread();

}  // namespace mv::runtime
