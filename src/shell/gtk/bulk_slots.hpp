#pragma once
// The memfds that carry bulk answer bytes to the web process (see
// bridge_messages.hpp). A small pool is kept, each with its mapping, since
// mapping a fresh file per answer costs as much as the copy; a slot is busy
// from its fill until the extension reports it read, so concurrent calls
// never share one. When every slot is busy an answer gets a memfd of its own.
// Usable from any thread.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace mv::shell::gtk {

class BulkSlots {
public:
    // No slot: the memfd was made for one answer.
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;

    struct Filled {
        int fd = -1;  // owned by the caller, who closes it
        std::uint32_t slot = kNoSlot;
    };

    BulkSlots() = default;
    ~BulkSlots();
    BulkSlots(const BulkSlots&) = delete;
    BulkSlots& operator=(const BulkSlots&) = delete;

    // A memfd holding bytes at its start.
    Result<Filled> fill(std::span<const std::uint8_t> bytes);
    // The extension has read the slot; it may be filled again.
    void release(std::uint32_t slot);

private:
    struct Slot {
        int fd = -1;
        void* address = nullptr;
        std::size_t size = 0;
        bool busy = false;
    };
    static constexpr std::size_t kPoolSize = 4;

    std::mutex mutex_;
    std::vector<Slot> slots_;
};

}  // namespace mv::shell::gtk
