#include "shell/gtk/held_calls.hpp"

#include <utility>

#include "permissions/access.hpp"

namespace mv::shell::gtk {

HeldCalls::~HeldCalls() { refuse_all(); }

std::optional<HeldCall> HeldCalls::next() {
    if (waiting_.empty()) {
        reading_.reset();
        return std::nullopt;
    }
    HeldCall first = std::move(waiting_.front());
    waiting_.pop_front();
    return first;
}

void HeldCalls::refuse_all() {
    reading_.reset();
    // Taken out first: an answer never finds the queue half emptied.
    std::deque<HeldCall> refused = std::exchange(waiting_, {});
    for (const HeldCall& held : refused) held.call.answer(fail(permissions::not_allowed(held.call.command)));
}

}  // namespace mv::shell::gtk
