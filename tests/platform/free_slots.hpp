#pragma once
// How many of a pool's slots are free, as a caller sees it: the leases
// acquire hands out with a pooled slot before it falls back to blocks of
// their own. The leases are never shared, so they give their slots back.
#include <cstddef>
#include <vector>

#include "platform/shared_memory.hpp"

namespace mv::platform {

inline std::size_t free_slots(SharedBytesPool& pool) {
    std::vector<SharedBytesPool::Lease> held;
    for (std::size_t i = 0; i <= SharedBytesPool::kSlots; ++i) {
        auto lease = pool.acquire(1);
        if (!lease || lease->slot() == SharedBytesPool::kNoSlot) break;
        held.push_back(std::move(*lease));
    }
    return held.size();
}

}  // namespace mv::platform
