#pragma once
// The bytes of a page's write cross to the client in sealed shared memory
// rather than as text: bytes the page decoded itself, or the "dataBase64"
// text decoded here. Text that does not decode crosses unchanged, so that
// the command answers with its own decoder message.
#include <webkit2/webkit-web-extension.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gtk/object_ref.hpp"
#include "platform/shared_memory.hpp"

namespace mv::shell::gtk::extension {

struct WriteData {
    std::uint8_t kind = 0;       // kDataNone, kDataBytes or kDataText
    std::string text;            // for kDataText
    std::uint32_t slot = 0;      // for kDataBytes: the block's slot
    // For kDataBytes, when the client has not been sent the slot's block:
    // the block's descriptor.
    platform::ObjectRef<GUnixFDList> fds;
    // The block stays this write's while this is held: keep it until the
    // call's reply has come, then drop it so that the block can carry the
    // next write.
    std::shared_ptr<void> keep;
};

// The blocks one page's writes cross in, each under a slot the client keeps
// it by: a block's descriptor crosses with its first write only. Blocks are
// made as writes in flight need them and reused for writes of the same size
// (pages write in pieces of one size): the client reads a write's length
// from its block's size. A write that finds every slot busy waits for one
// to come free rather than taking a block of its own (made, mapped and
// touched in both processes, which costs more than the wait), so what is
// mapped stays bounded by the slots; the writes after a waiting one wait
// behind it, and so does any call that names the handle of a waiting call
// (a download's finish keeps its place after its pieces); other calls go
// at once. Once no slot has been taken for kSlotStall while writes wait,
// the slots are held by writes stuck on a file system: the waiting calls
// go, in order, writes in blocks of their own, and so do writes after them
// until a slot changes hands again, so that a stuck download holds up no
// other. A write larger than a slot keeps crosses in a block of its own,
// dropped in both processes once its call is done. Page script runs on
// one thread (the web process's main loop), so no lock is needed.
class WriteBlocks {
public:
    static constexpr std::uint32_t kSlots = platform::ReceivedBlocks::kSlots;

    WriteBlocks() = default;
    WriteBlocks(const WriteBlocks&) = delete;
    WriteBlocks& operator=(const WriteBlocks&) = delete;
    ~WriteBlocks();
    // The blocks and waiting calls of a document that has gone: its waiting
    // calls are dropped, unanswered as are its other calls; its blocks stay
    // with the calls that still use them.
    void start_afresh();

    // Whether a call must wait (writes: whether it carries write bytes;
    // handle: the "handle" its arguments name, if any).
    bool must_wait(bool writes, std::string_view handle) const;
    bool waiting() const { return !waiting_.empty(); }
    // Keeps a call that must wait; send makes it once it may go.
    void wait(bool writes, std::string handle, std::move_only_function<void()> send);
    // Makes the waiting calls that may go now: called once a write's
    // block is free again. The calls of a document that has gone are
    // dropped with its blocks, unanswered as are its other calls.
    void send_waiting();

    // The carrier of already-decoded write bytes.
    WriteData prepare(std::span<const std::uint8_t> bytes);
    // The carrier of a write's Base64 text, decoded here.
    WriteData prepare_text(JSCValue* data_base64);

private:
    struct Block {
        platform::SharedBlock block;
        bool busy = false;  // from its fill until the call's reply
        bool sent = false;  // its descriptor went to the client
    };
    // A free block of exactly size bytes and its slot, made (in an empty
    // slot, or in place of a free one of another size) when there is none;
    // for more than kLargestKeptBlock bytes (or with every slot busy, which a
    // caller that waits as must_wait says never meets), a block of its own
    // under no slot.
    std::pair<std::shared_ptr<Block>, std::uint32_t> block_for(std::size_t size);
    bool slot_free() const;
    // Every slot busy and none taken for kSlotStall.
    bool stalled() const;
    // Sends the waiting calls once the slots have stalled: watched while
    // calls wait, stopped when none does.
    void watch_for_stall();
    static gboolean on_stall_due(gpointer self);

    struct Waiting {
        bool writes = false;
        std::string handle;
        std::move_only_function<void()> send;
    };

    std::array<std::shared_ptr<Block>, kSlots> slots_;
    std::deque<Waiting> waiting_;
    std::chrono::steady_clock::time_point last_taken_;  // when a slot was last taken
    guint stall_watch_ = 0;                              // the timeout source, while calls wait
};

}  // namespace mv::shell::gtk::extension
