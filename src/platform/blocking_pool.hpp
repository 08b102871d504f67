#pragma once
// A pool of threads for jobs that block. A job goes to an idle thread when
// there is one, else to a new thread while fewer than max_threads exist,
// else it waits in the queue; a thread that stays idle for idle_limit
// retires. New threads are started by a starter thread of the pool's own,
// never by the thread that submits: starting a thread costs that thread
// milliseconds on a loaded machine, and the UI thread submits.
#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace mv::runtime {

class BlockingPool {
public:
    using Job = std::function<void()>;
    // Starts a detached thread running body; false when the system refuses.
    using ThreadStarter = std::function<bool(std::function<void()> body)>;

    static constexpr auto idle_limit = std::chrono::seconds(10);

    // Starts the starter thread with start_thread (the process ends when
    // it cannot). The pool is never destroyed: its threads are detached.
    explicit BlockingPool(unsigned max_threads, ThreadStarter start_thread = start_detached_thread);
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues job and returns at once; the caller starts no thread.
    void submit(Job job);

    static bool start_detached_thread(std::function<void()> body);

private:
    bool needs_thread_locked() const;
    void start_threads();
    void work();

    const unsigned max_threads_;
    const ThreadStarter start_thread_;
    std::mutex mutex_;
    std::condition_variable ready_;   // a job was queued
    std::condition_variable wanted_;  // a thread may be needed, or one retired
    std::deque<Job> queue_;
    unsigned threads_ = 0;  // started, or being started
    unsigned idle_ = 0;     // of those, not running a job (a thread being started counts)
};

}  // namespace mv::runtime
