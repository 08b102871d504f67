#include "platform/bridge_memory.hpp"

namespace mv::platform {

void BridgeMemory::start_afresh() {
    // Its answers' slots will not be released any more.
    answer_pool_->give_up();
    answer_pool_ = std::make_shared<SharedBytesPool>();
    write_blocks_ = std::make_shared<ReceivedBlocks>();
    served_ = false;
}

void BridgeMemory::serve(std::uint64_t sender) {
    if (serves(sender)) return;
    start_afresh();
    served_ = true;
    sender_ = sender;
}

}  // namespace mv::platform
