#pragma once
// The process-wide flag that lets one drag at a time run: 1 exactly while a
// drag is between its start and its end, else 0.
#include <atomic>
#include <optional>

namespace mv::drag {

std::atomic<int>& process_drag_flag();

// Holds the flag for one drag: taken by an atomic compare-and-swap from 0 to
// 1, given back by an atomic exchange to 0 when the hold goes away, on every
// path. Movable, not copyable.
class DragFlagHold {
public:
    // Nothing when another drag holds the flag; the flag is then untouched.
    static std::optional<DragFlagHold> take(std::atomic<int>& flag);

    DragFlagHold(DragFlagHold&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
    DragFlagHold& operator=(DragFlagHold&& other) noexcept;
    DragFlagHold(const DragFlagHold&) = delete;
    DragFlagHold& operator=(const DragFlagHold&) = delete;
    ~DragFlagHold() { release(); }

    void release();

private:
    explicit DragFlagHold(std::atomic<int>& flag) : flag_(&flag) {}
    std::atomic<int>* flag_;
};

}  // namespace mv::drag
