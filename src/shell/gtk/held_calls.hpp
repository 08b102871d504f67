#pragma once
// The calls of a window's document that came while one of its large calls
// was being read off the UI thread: they wait for it, so that the page's
// calls start in the order it made them.
#include <cstdint>
#include <deque>
#include <optional>

#include "shell/shell.hpp"

namespace mv::shell::gtk {

struct HeldCall {
    CommandCall call;
    // Its arguments are read off the UI thread too: the calls after it
    // wait again.
    bool large = false;
};

// UI thread only. Calls still held when it goes are refused, as those of a
// document the window has left.
class HeldCalls {
public:
    HeldCalls() = default;
    ~HeldCalls();
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    // Whether a large call is being read: every call that comes waits.
    bool reading() const { return reading_.has_value(); }
    // Whether it is one of that document's.
    bool reading_for(std::uint64_t document) const { return reading_ == document; }
    void start_reading(std::uint64_t document) { reading_ = document; }
    void hold(HeldCall call) { waiting_.push_back(std::move(call)); }
    // The call that came first; none, and no read under way, when none
    // waits.
    std::optional<HeldCall> next();
    // For a document the window has left: each waiting call is answered
    // with its refusal, and calls that come no longer wait.
    void refuse_all();

private:
    std::optional<std::uint64_t> reading_;
    std::deque<HeldCall> waiting_;
};

}  // namespace mv::shell::gtk
