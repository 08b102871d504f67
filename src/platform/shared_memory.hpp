#pragma once
// Shared memory that carries bulk bytes between the client's processes
// (the UI process and a web process), and a pool of it.
//
// A block's size is sealed for its whole life (it can be neither cut nor
// grown), so the process that maps it can never be stopped by a fault
// because another holder truncated it; no writable descriptor or mapping
// can be made of it except the creator's own mapping, so a holder of a
// shared descriptor can read the bytes and nothing else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/owned_handle.hpp"
#include "support/result.hpp"

namespace mv::platform {

// The slots under which the client's two processes keep the blocks they
// send each other (answers one way, write pieces the other), filled as
// calls in flight need them: enough that a page which keeps many pieces in
// flight never gets a new block per call, few enough to bound what an idle
// page keeps mapped.
inline constexpr std::uint32_t kBridgeSlots = 32;
// The largest block a slot keeps: a piece of the usual size (1 MiB) with
// room to spare. A larger one crosses as a block of its own, under no slot,
// and is unmapped in both processes once its call is done.
inline constexpr std::size_t kLargestKeptBlock = 1024 * 1024 + 64 * 1024;

class SharedBlock {
public:
    // What a receiver needs sealed before it maps a block: its size alone
    // (bytes read once, such as a write's, may change under the reader
    // without harm), or also its bytes, which nobody can change any more,
    // the sender included (for text the receiver reads more than once).
    enum class Sealed { Size, SizeAndBytes };

    // A new block of size bytes (at least one), sealed and mapped writable
    // here.
    static Result<SharedBlock> create(std::size_t size);
    // A new block holding a copy of bytes, sealed against every writer, its
    // maker included; not mapped here, only for sharing.
    static Result<SharedBlock> create_unchangeable(std::span<const std::uint8_t> bytes);
    // Maps a block another process made, read-only, from a descriptor this
    // call does not take: refused ("not in sealed shared memory") unless what
    // required names is sealed (its bytes too, unless a caller that reads
    // them once names the weaker form), and refused ("larger than the limit
    // of N bytes") above limit bytes, before anything is mapped.
    static Result<SharedBlock> map_received(int descriptor, std::size_t limit,
                                            Sealed required = Sealed::SizeAndBytes);

    SharedBlock() = default;
    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&& other) noexcept;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock();

    std::size_t size() const { return size_; }
    // Writable only in a block this process created.
    std::span<std::uint8_t> writable() const;
    std::span<const std::uint8_t> bytes() const;
    // A new read-only descriptor of the block, for another process; the
    // caller owns it.
    Result<int> share() const;

private:
    void reset();

    OwnedHandle descriptor_;  // read-only
    std::uint8_t* address_ = nullptr;
    std::size_t size_ = 0;
    bool writable_ = false;
};

// Blocks for bytes answers to one web process: pooled blocks, each with its
// mapping, made as answers in flight need them (up to kSlots) and reused
// once the receiver reports them read. An answer larger than
// kLargestKeptBlock, or one that finds every slot busy, gets a block of its
// own, unmapped once shared. Usable from any thread.
class SharedBytesPool {
public:
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;
    static constexpr std::size_t kSlots = kBridgeSlots;
    // Pooled blocks are made at least this big, so that any chunk fits.
    static constexpr std::size_t kMinBlock = 1024 * 1024;

    // Room in one block, this holder's alone: written, then shared.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) = delete;
        Lease(const Lease&) = delete;
        ~Lease();

        // At least the capacity asked for; none once shared.
        std::span<std::uint8_t> bytes() const { return block_ != nullptr ? block_->writable() : std::span<std::uint8_t>(); }
        // The pooled slot (kNoSlot for a block of its own).
        std::uint32_t slot() const { return slot_; }
        // A read-only descriptor of the block, which the caller owns. From
        // here on the lease gives no access to the bytes, and the slot stays
        // busy until the pool's release(slot).
        Result<int> share();
        // The same, except that no descriptor is made (none) when this
        // slot's block was shared before: its receiver holds it already,
        // and the slot names it.
        Result<std::optional<int>> share_new();

    private:
        friend class SharedBytesPool;
        Lease(SharedBytesPool* pool, std::uint32_t slot, SharedBlock* block, std::unique_ptr<SharedBlock> own);

        SharedBytesPool* pool_ = nullptr;
        std::uint32_t slot_ = kNoSlot;
        SharedBlock* block_ = nullptr;
        std::unique_ptr<SharedBlock> own_;
        bool shared_ = false;
    };

    SharedBytesPool() = default;
    SharedBytesPool(const SharedBytesPool&) = delete;
    SharedBytesPool& operator=(const SharedBytesPool&) = delete;

    // Room for capacity bytes. Every lease must end before the pool does.
    Result<Lease> acquire(std::size_t capacity);
    // The receiver has read the slot: it may be filled again. False (and
    // nothing done) for a slot that has not been shared: one being filled
    // stays its holder's whatever a receiver claims.
    bool release(std::uint32_t slot);

private:
    enum class State { Free, Filling, Shared };
    struct Slot {
        std::optional<SharedBlock> block;  // touched only by the slot's holder
        bool sent = false;                 // the block went to the receiver; the same
        State state = State::Free;         // under mutex_
    };
    void end_lease(std::uint32_t slot, bool shared);

    std::mutex mutex_;
    // Fixed storage: a holder's slot never moves while others are taken.
    std::array<Slot, kSlots> slots_;
};

// Blocks received from one other process, each under the slot its sender
// names: a sender sends a block's descriptor once and names the block by
// its slot afterwards, so that it is mapped once and no descriptor crosses
// per use. A block received under a slot takes the place of the one kept
// there. Usable from any thread; a block handed out stays mapped while its
// holder keeps it, whatever its slot holds later.
class ReceivedBlocks {
public:
    static constexpr std::uint32_t kSlots = kBridgeSlots;

    // The block a descriptor (which this call does not take) names, mapped
    // read-only and kept under slot; a block sent under a slot past kSlots
    // (a sender's block of its own) is not kept. Refused as
    // SharedBlock::map_received refuses; the slot then keeps nothing.
    Result<std::shared_ptr<const SharedBlock>> receive(std::uint32_t slot, int descriptor, std::size_t limit);
    // The block kept under slot; refused ("not sent before") when there is
    // none.
    Result<std::shared_ptr<const SharedBlock>> kept(std::uint32_t slot) const;

private:
    mutable std::mutex mutex_;
    std::array<std::shared_ptr<const SharedBlock>, kSlots> kept_;
};

}  // namespace mv::platform
