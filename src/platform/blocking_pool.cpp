#include "platform/blocking_pool.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace mv::runtime {
namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "[runtime] %s\n", what);
    std::abort();
}

}  // namespace

bool BlockingPool::start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

BlockingPool::BlockingPool(unsigned max_threads, ThreadStarter start_thread)
    : max_threads_(max_threads), start_thread_(std::move(start_thread)) {
    if (!start_thread_([this] { start_threads(); })) die("cannot start a pool's starter thread");
}

void BlockingPool::submit(Job job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (needs_thread_locked()) wanted_.notify_one();
    ready_.notify_one();
}

bool BlockingPool::needs_thread_locked() const { return queue_.size() > idle_ && threads_ < max_threads_; }

// The starter: one thread at a time, each counted idle from the start so
// that the next is started only while queued jobs still outnumber them.
void BlockingPool::start_threads() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [this] { return needs_thread_locked(); });
        ++threads_;
        ++idle_;
        lock.unlock();
        const bool started = start_thread_([this] { work(); });
        lock.lock();
        if (started) continue;
        --threads_;
        --idle_;
        if (threads_ == 0) die("cannot start a blocking-pool thread");
        // The system refuses for now: the queued jobs wait for the threads
        // there are, and the next try comes when one of those retires.
        const unsigned refused_at = threads_;
        wanted_.wait(lock, [this, refused_at] { return threads_ < refused_at; });
    }
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool has_job = ready_.wait_for(lock, idle_limit, [this] { return !queue_.empty(); });
        --idle_;
        if (!has_job) {
            --threads_;
            wanted_.notify_one();
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // drop what the job holds before waiting again
        lock.lock();
        ++idle_;
    }
}

}  // namespace mv::runtime
