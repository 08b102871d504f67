/*
 * Implements SharedBytesPool. acquire takes a Free slot and marks it Filling, or makes a block the
 * lease alone owns when the capacity exceeds kLargestKeptBlock or no slot frees in time. A lease
 * is written, then shared: share makes a descriptor and moves the slot to Shared, while share_new
 * skips the descriptor for a block sent before. A lease dropped unshared returns its slot to Free.
 * release frees a Shared slot once its receiver has read it and wakes one waiter; give_up ends
 * every wait.
 */
#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/shared_memory.hpp"

namespace mv::platform {

SharedBytesPool::Lease::Lease(SharedBytesPool* pool, std::uint32_t slot, SharedBlock* block,
                              std::unique_ptr<SharedBlock> own)
    : pool_(pool), slot_(slot), block_(block), own_(std::move(own)) {}

SharedBytesPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      slot_(std::exchange(other.slot_, kNoSlot)),
      block_(std::exchange(other.block_, nullptr)),
      own_(std::move(other.own_)),
      shared_(std::exchange(other.shared_, true)) {}

SharedBytesPool::Lease::~Lease() {
    // A lease that never reached a receiver gives its slot back.
    if (!shared_ && pool_ != nullptr && slot_ != kNoSlot) pool_->end_lease(slot_, false);
}

Result<int> SharedBytesPool::Lease::share() {
    if (shared_ || block_ == nullptr) return fail("the bytes were shared already");
    auto descriptor = block_->share();
    if (!descriptor) return descriptor;
    shared_ = true;
    block_ = nullptr;
    if (slot_ != kNoSlot) {
        // Written without the lock: while the lease lives, sent belongs to this holder alone.
        pool_->slots_[slot_].sent = true;
        pool_->end_lease(slot_, true);
    }
    return descriptor;
}

Result<std::optional<int>> SharedBytesPool::Lease::share_new() {
    // A new descriptor is needed for an own block, or for a slot whose block never reached the
    // receiver (new or just replaced).
    if (slot_ == kNoSlot || shared_ || block_ == nullptr || !pool_->slots_[slot_].sent) {
        auto descriptor = share();
        if (!descriptor) return fail(std::move(descriptor.error()));
        return std::optional<int>(*descriptor);
    }
    shared_ = true;
    block_ = nullptr;
    pool_->end_lease(slot_, true);
    return std::optional<int>();
}

std::uint32_t SharedBytesPool::take_free_slot(std::size_t capacity) {
    // A free slot whose block is big enough, else an empty one, else any
    // free one (its block is replaced).
    std::uint32_t index = kNoSlot;
    std::uint32_t empty = kNoSlot;
    std::uint32_t other = kNoSlot;
    // Example: asked for 2 MiB, Free slot 0 holds a 1 MiB block and Free slot 1 is empty. No block
    // fits, so slot 1 is chosen over slot 0.
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].state != State::Free) continue;
        if (!slots_[i].block) {
            if (empty == kNoSlot) empty = i;
        } else if (slots_[i].block->size() >= capacity) {
            index = i;
            break;
        } else if (other == kNoSlot) {
            other = i;
        }
    }
    if (index == kNoSlot) index = empty != kNoSlot ? empty : other;
    if (index != kNoSlot) {
        slots_[index].state = State::Filling;
        last_taken_ = std::chrono::steady_clock::now();
    }
    return index;
}

Result<SharedBytesPool::Lease> SharedBytesPool::acquire(std::size_t capacity,
                                                        std::chrono::milliseconds patience) {
    std::uint32_t index = kNoSlot;
    if (capacity <= kLargestKeptBlock) {
        std::unique_lock lock(mutex_);
        // Each slot taken, by this caller's rivals too, shows the slots still
        // change hands and moves the end of the wait on.
        while ((index = take_free_slot(capacity)) == kNoSlot && !given_up_) {
            // The deadline runs from the last slot anyone took, not from the start of this call.
            const auto until = last_taken_ + patience;
            if (std::chrono::steady_clock::now() >= until) break;
            slot_freed_.wait_until(lock, until);
        }
    }
    if (index == kNoSlot) {
        auto own = SharedBlock::create(capacity);
        if (!own) return fail(std::move(own.error()));
        auto block = std::make_unique<SharedBlock>(std::move(*own));
        SharedBlock* address = block.get();
        return Lease(this, kNoSlot, address, std::move(block));
    }
    // The slot is this caller's alone until released: its block is replaced
    // without the lock.
    Slot& slot = slots_[index];
    // A replacement is at least kMinBlock: a 4 KiB request still gets 1 MiB. Clearing sent makes
    // the next share_new send a fresh descriptor.
    if (!slot.block || slot.block->size() < capacity) {
        slot.block.reset();
        slot.sent = false;
        auto made = SharedBlock::create(std::max(capacity, kMinBlock));
        if (!made) {
            // When the block cannot be made, the slot returns to Free and a waiter is woken.
            end_lease(index, false);
            return fail(std::move(made.error()));
        }
        slot.block.emplace(std::move(*made));
    }
    return Lease(this, index, &*slot.block, nullptr);
}

void SharedBytesPool::end_lease(std::uint32_t slot, bool shared) {
    {
        std::lock_guard lock(mutex_);
        slots_[slot].state = shared ? State::Shared : State::Free;
    }
    // A slot that moved to Shared is not free, so no waiter is woken.
    if (!shared) slot_freed_.notify_one();
}

bool SharedBytesPool::release(std::uint32_t slot) {
    {
        std::lock_guard lock(mutex_);
        // Rejects a slot number out of range, or a slot that is Free or still being filled.
        if (slot >= slots_.size() || slots_[slot].state != State::Shared) return false;
        slots_[slot].state = State::Free;
    }
    slot_freed_.notify_one();
    return true;
}

void SharedBytesPool::give_up() {
    {
        std::lock_guard lock(mutex_);
        given_up_ = true;
    }
    slot_freed_.notify_all();
}

}  // namespace mv::platform
