#include "shell/call_order.hpp"

#include <utility>

namespace mv::shell {

CallOrder::CallOrder(Steps steps) : state_(std::make_shared<State>()) { state_->steps = std::move(steps); }

CallOrder::~CallOrder() {
    state_->gone = true;
    refuse_waiting(*state_);
}

void CallOrder::arrive(CommandCall call, bool large) {
    if (state_->reading) {
        state_->waiting.push_back(Waiting{std::move(call), large});
        return;
    }
    if (large) {
        read(state_, std::move(call));
        return;
    }
    // Kept while the call starts, which may end this order.
    const std::shared_ptr<State> state = state_;
    state->steps.start(call, false);
}

void CallOrder::document_left() {
    ++state_->documents_left;
    refuse_waiting(*state_);
}

void CallOrder::read(const std::shared_ptr<State>& state, CommandCall call) {
    state->reading = true;
    const std::uint64_t left = state->documents_left;
    state->steps.read_apart(std::move(call), [weak = std::weak_ptr(state), left](std::function<void()> start) {
        start();
        // Looked up only now: the call just started may have ended the
        // order (its window closed or put a new view in place).
        if (const std::shared_ptr<State> state = weak.lock()) start_waiting(state, left);
    });
}

// In the order they came, until one is large again: the rest wait for it in
// turn. The state is checked again after each call, which may have ended
// the order or made it leave the document.
void CallOrder::start_waiting(const std::shared_ptr<State>& state, std::uint64_t documents_left) {
    for (;;) {
        if (state->gone || state->documents_left != documents_left) return;
        if (state->waiting.empty()) {
            state->reading = false;
            return;
        }
        Waiting next = std::move(state->waiting.front());
        state->waiting.pop_front();
        if (next.large) {
            read(state, std::move(next.call));
            return;
        }
        state->steps.start(next.call, true);
    }
}

void CallOrder::refuse_waiting(State& state) {
    state.reading = false;
    // Taken out first: an answer never finds the queue half emptied.
    std::deque<Waiting> refused = std::exchange(state.waiting, {});
    for (const Waiting& waiting : refused) state.steps.refuse(waiting.call);
}

}  // namespace mv::shell
