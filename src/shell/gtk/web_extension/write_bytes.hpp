#pragma once
// The bytes of a page's write cross to the client in sealed shared memory
// rather than as text: bytes the page decoded itself, or the "dataBase64"
// text decoded here. Text that does not decode crosses unchanged, so that
// the command answers with its own decoder message.
#include <webkit2/webkit-web-extension.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
// from its block's size. A write larger than a slot keeps, or one that finds
// every slot busy, crosses in a block of its own, dropped in both processes
// once its call is done. Page script runs on one thread, so no lock is
// needed.
class WriteBlocks {
public:
    static constexpr std::uint32_t kSlots = platform::ReceivedBlocks::kSlots;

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
    // with every slot busy, or for more than kLargestKeptBlock bytes, a block
    // of its own under no slot.
    std::pair<std::shared_ptr<Block>, std::uint32_t> block_for(std::size_t size);

    std::array<std::shared_ptr<Block>, kSlots> slots_;
};

}  // namespace mv::shell::gtk::extension
