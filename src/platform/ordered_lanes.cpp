/*
 * Implements OrderedLanes on one shared State. submit appends a job to its key's deque and starts
 * a runner only when that insert created the key. The runner pops jobs one by one and erases the
 * key once the deque is empty. The empty check and the erase happen under the same lock as
 * submit's insert, so each job is either taken by the running lane or starts a new one.
 */
#include "platform/ordered_lanes.hpp"

#include <utility>

namespace mv::runtime {

OrderedLanes::OrderedLanes(Starter start) : start_(std::move(start)) {}

void OrderedLanes::submit(const std::string& key, Job job, const Starter& start) {
    bool new_lane = false;
    {
        std::lock_guard lock(state_->mutex);
        auto [lane, inserted] = state_->lanes.try_emplace(key);
        lane->second.push_back(std::move(job));
        new_lane = inserted;
    }
    // The runner captures state_ by value, which keeps State alive past this object.
    if (new_lane) (start ? start : start_)([state = state_, key] { run_lane(state, key); });
}

void OrderedLanes::run_lane(const std::shared_ptr<State>& state, const std::string& key) {
    for (;;) {
        Job job;
        {
            std::lock_guard lock(state->mutex);
            auto lane = state->lanes.find(key);
            if (lane->second.empty()) {
                state->lanes.erase(lane);
                return;
            }
            job = std::move(lane->second.front());
            lane->second.pop_front();
        }
        // Runs outside the lock, so new submits to this lane never wait for it.
        job();
    }
}

}  // namespace mv::runtime
