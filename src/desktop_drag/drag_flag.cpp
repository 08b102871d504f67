/*
 * Keeps the one process-wide drag flag and the move-only hold on it. A moved-from or released hold
 * has a null pointer, so only one hold ever resets the flag.
 */
#include "desktop_drag/drag_flag.hpp"

namespace mv::drag {

std::atomic<int>& process_drag_flag() {
    static std::atomic<int> drag_in_progress{0};
    return drag_in_progress;
}

std::optional<DragFlagHold> DragFlagHold::take(std::atomic<int>& flag) {
    int expected = 0;
    if (!flag.compare_exchange_strong(expected, 1)) return std::nullopt;
    return DragFlagHold(flag);
}

DragFlagHold& DragFlagHold::operator=(DragFlagHold&& other) noexcept {
    if (this != &other) {
        // Gives back any flag this hold already owns first, so it is not left at 1.
        release();
        flag_ = other.flag_;
        other.flag_ = nullptr;
    }
    return *this;
}

void DragFlagHold::release() {
    if (flag_ != nullptr) flag_->exchange(0);
    flag_ = nullptr;
}

}  // namespace mv::drag
