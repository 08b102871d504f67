#pragma once
// The bytes of a bulk answer: the client hands them over in sealed shared
// memory (see bridge_messages.hpp), each block once; this side maps it
// read-only and keeps it under the client's slot.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <span>

#include "platform/shared_memory.hpp"
#include "support/result.hpp"

namespace mv::shell::gtk::extension {

struct AnswerBytes {
    std::shared_ptr<const platform::SharedBlock> block;  // keeps the bytes mapped
    std::span<const std::uint8_t> bytes;
};

// The raw bytes of a kBytesMessage reply, in the block the reply sends (kept
// under its slot for the answers to come) or names by its slot. Every bytes
// reply goes through here, also one nobody waits for any longer, so that
// the blocks kept stay the client's. Valid until release_answer_bytes for
// the reply.
Result<AnswerBytes> answer_bytes_of(platform::ReceivedBlocks& blocks, WebKitUserMessage* reply);

// Tells the client that the reply's block may carry another answer; nothing
// for a reply that is no kBytesMessage. sender: the page's number.
void release_answer_bytes(WebKitWebPage* page, std::uint64_t sender, WebKitUserMessage* reply);

}  // namespace mv::shell::gtk::extension
