#include "platform/bridge_memory.hpp"

namespace mv::platform {

void BridgeMemory::start_afresh() {
    answer_pool_ = std::make_shared<SharedBytesPool>();
    write_blocks_ = std::make_shared<ReceivedBlocks>();
}

}  // namespace mv::platform
