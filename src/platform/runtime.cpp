// The process-wide runtime. Its pools are created at first use and never
// destroyed: their threads are detached, and at exit the process ends with
// them wherever they are (blocked tasks included). Nothing here has a static
// destructor that could join or wait.
#include "platform/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace mv::runtime {
namespace {

thread_local bool this_thread_is_worker = false;

// Starts a detached thread; false when the system refuses one.
template <class F>
bool start_detached(F body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "[runtime] %s\n", what);
    std::abort();
}

// Workers run tasks from one io_context. The pool keeps `target_` workers
// that are not waiting: a worker that enters a WaitScope is replaced by a
// spare, and a surplus worker retires after its next task.
class WorkerPool {
public:
    explicit WorkerPool(unsigned target) : target_(target) {
        std::lock_guard lock(mutex_);
        for (unsigned i = 0; i < target_; ++i) add_worker_locked();
    }

    void post(Job job) { asio::post(context_, std::move(job)); }

    void begin_wait() {
        std::lock_guard lock(mutex_);
        ++waiting_;
        if (threads_ - waiting_ < target_) add_worker_locked();
    }

    void end_wait() {
        std::lock_guard lock(mutex_);
        --waiting_;
    }

private:
    void add_worker_locked() {
        if (start_detached([this] { work(); })) {
            ++threads_;
        } else if (threads_ - waiting_ == 0) {
            die("cannot start a worker thread");
        }
    }

    void work() {
        this_thread_is_worker = true;
        for (;;) {
            context_.run_one();
            std::lock_guard lock(mutex_);
            if (threads_ - waiting_ > target_) {
                --threads_;
                return;
            }
        }
    }

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(context_);
    std::mutex mutex_;
    const unsigned target_;
    unsigned threads_ = 0;
    unsigned waiting_ = 0;
};

// Threads for jobs that block. A job goes to an idle thread when there is
// one, else to a new thread while fewer than max_threads exist, else it waits
// in the queue. A thread that stays idle for idle_limit retires.
class BlockingPool {
public:
    static constexpr auto idle_limit = std::chrono::seconds(10);

    explicit BlockingPool(unsigned max_threads) : max_threads_(max_threads) {}

    void submit(Job job) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        if (queue_.size() > idle_ && threads_ < max_threads_) {
            if (start_detached([this] { work(); })) {
                ++threads_;
            } else if (threads_ == 0) {
                die("cannot start a blocking-pool thread");
            }
        }
        ready_.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool has_job = ready_.wait_for(lock, idle_limit, [this] { return !queue_.empty(); });
            --idle_;
            if (!has_job) {
                --threads_;
                return;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // drop what the job holds before waiting again
            lock.lock();
        }
    }

    const unsigned max_threads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    unsigned threads_ = 0;
    unsigned idle_ = 0;
};

// Each owner's share of a pool: at most per_owner of its jobs are in the
// pool at once; the rest wait in the owner's own queue, and a thread whose
// job ended runs the owner's next one.
class OwnerShares {
public:
    OwnerShares(BlockingPool& pool, unsigned per_owner) : pool_(pool), per_owner_(per_owner) {}

    void submit(const std::string& owner, Job job) {
        {
            std::lock_guard lock(mutex_);
            Share& share = shares_[owner];
            if (share.running >= per_owner_) {
                share.waiting.push_back(std::move(job));
                return;
            }
            ++share.running;
        }
        pool_.submit([this, owner, job = std::move(job)]() mutable { run(owner, std::move(job)); });
    }

private:
    struct Share {
        unsigned running = 0;
        std::deque<Job> waiting;
    };

    void run(const std::string& owner, Job job) {
        for (;;) {
            job();
            job = nullptr;  // drop what the job holds before taking the next
            std::lock_guard lock(mutex_);
            auto share = shares_.find(owner);
            if (share->second.waiting.empty()) {
                if (--share->second.running == 0) shares_.erase(share);
                return;
            }
            job = std::move(share->second.waiting.front());
            share->second.waiting.pop_front();
        }
    }

    BlockingPool& pool_;
    const unsigned per_owner_;
    std::mutex mutex_;
    std::map<std::string, Share> shares_;
};

struct Runtime {
    WorkerPool workers{std::max(1u, std::thread::hardware_concurrency())};
    BlockingPool blocking{512};
    // Apart from the blocking pool, so that calls stuck on a file system
    // take no thread that other blocking work needs. Owners' shares bound
    // what one page holds; the pool's own ceiling is higher, so that the
    // shares of many windows with stuck calls still leave threads for the
    // others.
    BlockingPool files{4096};
    OwnerShares file_shares{files, kFileThreadsPerOwner};
};

// Deliberately leaked (see the top of this file).
Runtime& runtime() {
    static Runtime* const instance = new Runtime();
    return *instance;
}

}  // namespace

void spawn(Job job) { runtime().workers.post(std::move(job)); }

void spawn_blocking_job(Job job) { runtime().blocking.submit(std::move(job)); }

void spawn_file_job(Job job) { runtime().files.submit(std::move(job)); }

void spawn_owned_file_job(const std::string& owner, Job job) {
    runtime().file_shares.submit(owner, std::move(job));
}

bool on_worker_thread() { return this_thread_is_worker; }

WaitScope::WaitScope() : active_(on_worker_thread()) {
    if (active_) runtime().workers.begin_wait();
}

WaitScope::~WaitScope() {
    if (active_) runtime().workers.end_wait();
}

}  // namespace mv::runtime
