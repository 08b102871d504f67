#pragma once
// Lanes of jobs: the jobs of one lane run one at a time, in the order they
// were submitted; different lanes run at the same time. A lane exists only
// while it has work, and its jobs run where its starter runs them.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime.hpp"

namespace mv::runtime {

class OrderedLanes {
public:
    // Where a lane's jobs run: given one job that runs the lane until it
    // is empty: the blocking pool unless the owner names another pool.
    using Starter = std::function<void(Job)>;

    explicit OrderedLanes(Starter start = spawn_blocking_job);

    // Queues job at the end of the lane named key and returns at once. A
    // lane that job starts runs where start runs it, when given.
    void submit(const std::string& key, Job job, const Starter& start = nullptr);
    // Runs job where lanes run (or where start runs it), in no lane: it
    // waits for no other job.
    void run_apart(Job job, const Starter& start = nullptr) { (start ? start : start_)(std::move(job)); }

private:
    // Shared with the running lanes, which may outlive this object.
    struct State {
        std::mutex mutex;
        // A key is present exactly while its lane runs.
        std::map<std::string, std::deque<Job>> lanes;
    };
    static void run_lane(const std::shared_ptr<State>& state, const std::string& key);

    Starter start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace mv::runtime
