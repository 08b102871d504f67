#pragma once
// The shared memory of one webview's page bridge with the document it
// shows: the pool its bytes answers are lent from, and the blocks its byte
// writes arrive in, mapped.
//
// None of it ever serves another document or process: when the document
// goes, the web process ends or a new view takes the view's place, both
// start afresh. The earlier pool is never filled again (the earlier
// document may still map its blocks, and its slots' releases no longer
// count), and the earlier document's blocks are unmapped once the calls
// still using them let go. Answers and writes on their way keep what they
// hold.
#include <cstdint>
#include <memory>

#include "platform/shared_memory.hpp"

namespace mv::platform {

// Used on one thread (the UI thread); what it hands out, from any.
class BridgeMemory {
public:
    // Held by each call that uses them, on any thread.
    std::shared_ptr<SharedBytesPool> answer_pool() const { return answer_pool_; }
    std::shared_ptr<ReceivedBlocks> write_blocks() const { return write_blocks_; }

    // A new document, web process or view: nothing of the earlier one is
    // used again.
    void start_afresh();
    // A call under the sender token: another than the one served so far
    // (the extension draws one for each document, and a new web process of
    // the view its own) starts afresh, since blocks cross once to a
    // document and are named by slot afterwards.
    void serve(std::uint64_t sender);
    bool serves(std::uint64_t sender) const { return served_ && sender_ == sender; }

private:
    std::shared_ptr<SharedBytesPool> answer_pool_ = std::make_shared<SharedBytesPool>();
    std::shared_ptr<ReceivedBlocks> write_blocks_ = std::make_shared<ReceivedBlocks>();
    bool served_ = false;
    std::uint64_t sender_ = 0;
};

}  // namespace mv::platform
