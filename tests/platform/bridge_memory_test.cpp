#include "platform/bridge_memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/free_slots.hpp"

namespace mv::platform {
namespace {

// Which memory a descriptor names.
ino_t inode_of(int descriptor) {
    struct stat info {};
    EXPECT_EQ(::fstat(descriptor, &info), 0);
    return info.st_ino;
}

// The block of an answer, shared as it is sent to the web process.
int share_answer(SharedBytesPool& pool, std::uint32_t* slot = nullptr) {
    auto lease = pool.acquire(64);
    EXPECT_TRUE(lease);
    if (!lease) return -1;
    if (slot != nullptr) *slot = lease->slot();
    auto descriptor = lease->share();
    EXPECT_TRUE(descriptor);
    return descriptor ? *descriptor : -1;
}

TEST(BridgeMemory, AnswersAfterwardsNeverUseABlockAnEarlierProcessWasSent) {
    BridgeMemory memory;
    std::vector<int> sent;
    std::vector<ino_t> earlier;
    // The earlier process read some answers (and said so) and not others.
    for (int i = 0; i < 3; ++i) {
        std::uint32_t slot = SharedBytesPool::kNoSlot;
        sent.push_back(share_answer(*memory.answer_pool(), &slot));
        earlier.push_back(inode_of(sent.back()));
        if (i != 1) {
            EXPECT_TRUE(memory.answer_pool()->release(slot));
        }
    }
    memory.start_afresh();
    EXPECT_EQ(free_slots(*memory.answer_pool()), SharedBytesPool::kSlots);
    for (std::size_t i = 0; i < SharedBytesPool::kSlots + 1; ++i) {
        const int later = share_answer(*memory.answer_pool());
        for (ino_t inode : earlier) EXPECT_NE(inode_of(later), inode);
        sent.push_back(later);
    }
    for (int descriptor : sent) ::close(descriptor);
}

// Blocks cross once to a page and are named by slot afterwards: a call
// from another page of the view (a new web process) finds nothing of the
// page served before.
TEST(BridgeMemory, AnotherPageStartsAfresh) {
    BridgeMemory memory;
    EXPECT_FALSE(memory.serves(7));
    memory.serve(7);
    const auto pool = memory.answer_pool();
    const auto blocks = memory.write_blocks();
    memory.serve(7);
    EXPECT_TRUE(memory.serves(7));
    EXPECT_EQ(memory.answer_pool(), pool);
    EXPECT_EQ(memory.write_blocks(), blocks);
    memory.serve(8);
    EXPECT_FALSE(memory.serves(7));
    EXPECT_NE(memory.answer_pool(), pool);
    EXPECT_NE(memory.write_blocks(), blocks);
    // A fresh start (a new view) serves nobody until a page calls.
    memory.start_afresh();
    EXPECT_FALSE(memory.serves(8));
}

TEST(BridgeMemory, TheEarlierProcesssWriteBlocksAreUnmapped) {
    BridgeMemory memory;
    auto made = SharedBlock::create(4096);
    ASSERT_TRUE(made);
    auto descriptor = made->share();
    ASSERT_TRUE(descriptor);
    std::weak_ptr<const SharedBlock> mapped;
    {
        auto block = memory.write_blocks()->receive(0, *descriptor, 4096);
        ASSERT_TRUE(block) << block.error();
        mapped = *block;
    }
    // Kept for the writes to come...
    EXPECT_FALSE(mapped.expired());
    // ...from that process only.
    memory.start_afresh();
    EXPECT_TRUE(mapped.expired());
    ::close(*descriptor);
}

// Answers and writes that took their memory before a fresh start finish
// with it, whatever the UI thread does meanwhile.
TEST(BridgeMemory, CallsOnTheirWayKeepTheirMemoryAcrossAFreshStart) {
    BridgeMemory memory;
    constexpr int kCalls = 64;
    std::atomic<int> wrong{0};
    std::vector<std::thread> calls;
    for (int call = 0; call < kCalls; ++call) {
        // Taken on the UI thread, as the bridge hands them to each call.
        calls.emplace_back([pool = memory.answer_pool(), blocks = memory.write_blocks(), call, &wrong] {
            const auto mark = static_cast<std::uint8_t>(call);
            auto lease = pool->acquire(4096);
            if (!lease) {
                ++wrong;
                return;
            }
            std::memset(lease->bytes().data(), mark, 4096);
            const std::uint32_t slot = lease->slot();
            auto descriptor = lease->share();
            if (!descriptor) {
                ++wrong;
                return;
            }
            auto block = blocks->receive(SharedBytesPool::kNoSlot, *descriptor, 1 << 24);
            if (!block || (*block)->bytes()[4095] != mark) ++wrong;
            if (slot != SharedBytesPool::kNoSlot) pool->release(slot);
            ::close(*descriptor);
        });
        if (call % 4 == 0) memory.start_afresh();
    }
    for (auto& call : calls) call.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace mv::platform
