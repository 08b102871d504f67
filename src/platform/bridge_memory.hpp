#pragma once
// The shared memory of one webview's page bridge with the web process that
// shows its page: the pool its bytes answers are lent from, and the blocks
// its byte writes arrive in, mapped.
//
// None of it ever serves another process: when the web process ends or a
// new view takes the view's place, both start afresh. The earlier pool is
// never filled again (the earlier process may still map its blocks, and its
// slots' releases no longer arrive), and the earlier process's blocks are
// unmapped once the calls still using them let go. Answers and writes on
// their way keep what they hold.
#include <memory>

#include "platform/shared_memory.hpp"

namespace mv::platform {

// Used on one thread (the UI thread); what it hands out, from any.
class BridgeMemory {
public:
    // Held by each call that uses them, on any thread.
    std::shared_ptr<SharedBytesPool> answer_pool() const { return answer_pool_; }
    std::shared_ptr<ReceivedBlocks> write_blocks() const { return write_blocks_; }

    // A new web process, or a new view: nothing of the earlier one is used
    // again.
    void start_afresh();

private:
    std::shared_ptr<SharedBytesPool> answer_pool_ = std::make_shared<SharedBytesPool>();
    std::shared_ptr<ReceivedBlocks> write_blocks_ = std::make_shared<ReceivedBlocks>();
};

}  // namespace mv::platform
