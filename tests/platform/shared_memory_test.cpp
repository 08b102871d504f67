#include "platform/shared_memory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/free_slots.hpp"

namespace mv::platform {
namespace {

// The bytes a descriptor holds at its start, read as a receiver would.
std::vector<std::uint8_t> read_back(int descriptor, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptor, bytes.data() + done, length - done, static_cast<off_t>(done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// A descriptor of the same file opened again by path, as any holder can.
int reopen(int descriptor, int flags) {
    return ::open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), flags | O_CLOEXEC);
}

TEST(SharedBytesPool, ConcurrentFillsKeepEachHoldersBytes) {
    // More threads than slots, each keeping its shares a while: slots are
    // taken and made while others fill theirs, and some answers get blocks
    // of their own.
    SharedBytesPool pool;
    constexpr int kThreads = static_cast<int>(SharedBytesPool::kSlots) + 4;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Sizes that outgrow the pooled blocks now and then, so that
                // slots are replaced while other slots are in use.
                const std::size_t size = (round % 5 == 4) ? SharedBytesPool::kMinBlock + 4096 * (t + 1) : 4096 * (t + 1);
                const auto mark = static_cast<std::uint8_t>(t * 16 + round);
                auto lease = pool.acquire(size);
                if (!lease) {
                    ++failed;
                    continue;
                }
                std::memset(lease->bytes().data(), mark, size);
                const std::uint32_t slot = lease->slot();
                auto descriptor = lease->share();
                if (!descriptor) {
                    ++failed;
                    continue;
                }
                const auto got = read_back(*descriptor, size);
                if (got.size() != size || got.front() != mark || got.back() != mark) ++wrong;
                ::close(*descriptor);
                if (slot != SharedBytesPool::kNoSlot && !pool.release(slot)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots);
}

TEST(SharedBytesPool, HolderOfTheDescriptorCanNeitherResizeNorWrite) {
    SharedBytesPool pool;
    auto lease = pool.acquire(100);
    ASSERT_TRUE(lease) << lease.error();
    const auto bytes = lease->bytes();
    ASSERT_GE(bytes.size(), 100u);
    std::memset(bytes.data(), 7, 100);
    const std::size_t size = bytes.size();
    auto descriptor = lease->share();
    ASSERT_TRUE(descriptor) << descriptor.error();
    EXPECT_EQ(::fcntl(*descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);

    const std::uint8_t byte = 1;
    EXPECT_NE(::ftruncate(*descriptor, 0), 0);
    EXPECT_NE(::write(*descriptor, &byte, 1), 1);
    EXPECT_EQ(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, *descriptor, 0), MAP_FAILED);

    // Opened again for writing by path: the seals still refuse.
    const int writable = reopen(*descriptor, O_RDWR);
    if (writable >= 0) {
        EXPECT_NE(::ftruncate(writable, 0), 0);
        EXPECT_NE(::ftruncate(writable, static_cast<off_t>(size) * 2), 0);
        EXPECT_NE(::pwrite(writable, &byte, 1, 0), 1);
        EXPECT_EQ(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, writable, 0), MAP_FAILED);
        ::close(writable);
    }
    struct stat info {};
    ASSERT_EQ(::fstat(*descriptor, &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), size);
    EXPECT_EQ(read_back(*descriptor, 100), std::vector<std::uint8_t>(100, 7));
    ::close(*descriptor);
}

TEST(SharedBytesPool, ReleaseFreesOnlyASharedSlot) {
    SharedBytesPool pool;
    auto filling = pool.acquire(10);
    ASSERT_TRUE(filling);
    const std::uint32_t slot = filling->slot();
    ASSERT_NE(slot, SharedBytesPool::kNoSlot);

    // A slot still being filled, one never taken and one out of range stay
    // as they are.
    EXPECT_FALSE(pool.release(slot));
    EXPECT_FALSE(pool.release(slot + 1));
    EXPECT_FALSE(pool.release(SharedBytesPool::kSlots));
    EXPECT_FALSE(pool.release(SharedBytesPool::kNoSlot));
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots - 1);

    auto descriptor = filling->share();
    ASSERT_TRUE(descriptor);
    ::close(*descriptor);
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots - 1);
    EXPECT_TRUE(pool.release(slot));
    EXPECT_FALSE(pool.release(slot));
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots);
}

TEST(SharedBytesPool, UnsharedLeaseGivesItsSlotBack) {
    SharedBytesPool pool;
    { auto lease = pool.acquire(10); ASSERT_TRUE(lease); }
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots);
}

TEST(SharedBytesPool, EveryFreeSlotTakenGivesABlockOfItsOwn) {
    SharedBytesPool pool;
    std::vector<int> descriptors;
    for (std::size_t i = 0; i < SharedBytesPool::kSlots; ++i) {
        auto lease = pool.acquire(10);
        ASSERT_TRUE(lease);
        ASSERT_NE(lease->slot(), SharedBytesPool::kNoSlot);
        descriptors.push_back(*lease->share());
    }
    auto extra = pool.acquire(10);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->slot(), SharedBytesPool::kNoSlot);
    std::memcpy(extra->bytes().data(), "extra", 5);
    auto descriptor = extra->share();
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(read_back(*descriptor, 5), std::vector<std::uint8_t>({'e', 'x', 't', 'r', 'a'}));
    descriptors.push_back(*descriptor);
    for (int d : descriptors) ::close(d);
}

TEST(SharedBytesPool, ManyAnswersInFlightReuseTheirBlocksWithoutNewOnes) {
    // Sixteen answers in flight at once, round after round: each gets a
    // pooled slot, and a slot's block crosses once, so no more blocks are
    // ever made than answers are in flight at once.
    SharedBytesPool pool;
    constexpr int kThreads = 16;
    constexpr int kRounds = 30;
    std::barrier all_held(kThreads);
    std::atomic<int> own{0};
    std::atomic<int> sent{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                auto lease = pool.acquire(SharedBytesPool::kMinBlock);
                if (!lease) {
                    ++wrong;
                    all_held.arrive_and_drop();
                    return;
                }
                const auto mark = static_cast<std::uint8_t>(t * 8 + round);
                std::memset(lease->bytes().data(), mark, 4096);
                all_held.arrive_and_wait();
                const std::uint32_t slot = lease->slot();
                if (slot == SharedBytesPool::kNoSlot) ++own;
                auto descriptor = lease->share_new();
                if (!descriptor) {
                    ++wrong;
                    continue;
                }
                if (descriptor->has_value()) {
                    ++sent;
                    ::close(**descriptor);
                }
                if (slot != SharedBytesPool::kNoSlot && !pool.release(slot)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(own.load(), 0);
    EXPECT_LE(sent.load(), kThreads);
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots);
}

TEST(SharedBytesPool, AnAnswerLargerThanASlotKeepsGetsABlockOfItsOwn) {
    SharedBytesPool pool;
    {
        auto kept = pool.acquire(kLargestKeptBlock);
        ASSERT_TRUE(kept);
        EXPECT_NE(kept->slot(), SharedBytesPool::kNoSlot);
        auto descriptor = kept->share();
        ASSERT_TRUE(descriptor);
        ::close(*descriptor);
        EXPECT_TRUE(pool.release(kept->slot()));
    }
    auto large = pool.acquire(kLargestKeptBlock + 1);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->slot(), SharedBytesPool::kNoSlot);
    EXPECT_GE(large->bytes().size(), kLargestKeptBlock + 1);
    auto descriptor = large->share();
    ASSERT_TRUE(descriptor);
    struct stat status {};
    ASSERT_EQ(::fstat(*descriptor, &status), 0);
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), kLargestKeptBlock + 1);
    ::close(*descriptor);
    // No slot took the large block: the next answer of the usual size finds
    // the slot's block of before, already sent.
    auto next = pool.acquire(SharedBytesPool::kMinBlock);
    ASSERT_TRUE(next);
    ASSERT_NE(next->slot(), SharedBytesPool::kNoSlot);
    EXPECT_EQ(next->bytes().size(), kLargestKeptBlock);
    auto again = next->share_new();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(free_slots(pool), SharedBytesPool::kSlots - 1);
}

TEST(SharedBlock, MapsOnlySealedBlocksUpToTheLimit) {
    auto made = SharedBlock::create(4096);
    ASSERT_TRUE(made) << made.error();
    std::memcpy(made->writable().data(), "hello", 5);
    auto descriptor = made->share();
    ASSERT_TRUE(descriptor);

    auto received = SharedBlock::map_received(*descriptor, 4096, SharedBlock::Sealed::Size);
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(received->size(), 4096u);
    EXPECT_TRUE(received->writable().empty());
    EXPECT_EQ(std::memcmp(received->bytes().data(), "hello", 5), 0);
    // The very block, not a copy: the maker's later bytes show through.
    made->writable()[0] = 'j';
    EXPECT_EQ(received->bytes()[0], 'j');

    auto too_big = SharedBlock::map_received(*descriptor, 4095, SharedBlock::Sealed::Size);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "larger than the limit of 4095 bytes");
    ::close(*descriptor);

    // Shared memory anyone could cut is refused, and so is a huge size,
    // before anything is mapped.
    const int unsealed = ::memfd_create("test", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(::ftruncate(unsealed, 4096), 0);
    auto refused = SharedBlock::map_received(unsealed, 1 << 20, SharedBlock::Sealed::Size);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not in sealed shared memory");
    ASSERT_EQ(::ftruncate(unsealed, off_t{1} << 40), 0);
    EXPECT_FALSE(SharedBlock::map_received(unsealed, 1 << 20, SharedBlock::Sealed::Size));
    ::close(unsealed);
}

TEST(SharedBlock, AnUnchangeableBlockIsMappedWhereBytesMustBeSealedAndNoOtherIs) {
    // A block its maker can still write is refused where the bytes must
    // stay as they are.
    auto writable = SharedBlock::create(4096);
    ASSERT_TRUE(writable) << writable.error();
    auto writable_descriptor = writable->share();
    ASSERT_TRUE(writable_descriptor);
    auto refused = SharedBlock::map_received(*writable_descriptor, 4096, SharedBlock::Sealed::SizeAndBytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not in sealed shared memory");
    // So is it where the caller names no form: the sealed one is the default.
    auto by_default = SharedBlock::map_received(*writable_descriptor, 4096);
    ASSERT_FALSE(by_default);
    EXPECT_EQ(by_default.error(), "not in sealed shared memory");
    ::close(*writable_descriptor);

    const std::string text = "[[[[1]]]]";
    auto made =
        SharedBlock::create_unchangeable(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->writable().empty());
    auto descriptor = made->share();
    ASSERT_TRUE(descriptor);
    auto received = SharedBlock::map_received(*descriptor, 4096, SharedBlock::Sealed::SizeAndBytes);
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(received->bytes().data()), received->size()), text);
    // Nobody writes it any more, through any descriptor or mapping.
    const int reopened = ::open(("/proc/self/fd/" + std::to_string(*descriptor)).c_str(), O_RDWR | O_CLOEXEC);
    if (reopened >= 0) {
        EXPECT_LT(::write(reopened, "x", 1), 0);
        EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, reopened, 0), MAP_FAILED);
        ::close(reopened);
    }
    ::close(*descriptor);

    auto empty = SharedBlock::create_unchangeable({});
    ASSERT_TRUE(empty) << empty.error();
    auto empty_descriptor = empty->share();
    ASSERT_TRUE(empty_descriptor);
    auto nothing = SharedBlock::map_received(*empty_descriptor, 4096, SharedBlock::Sealed::SizeAndBytes);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(nothing->size(), 0u);
    ::close(*empty_descriptor);
}

TEST(ReceivedBlocks, KeepsABlockUnderItsSlotUntilAnotherTakesItsPlace) {
    auto first = SharedBlock::create(4096);
    auto second = SharedBlock::create(8192);
    ASSERT_TRUE(first && second);
    auto first_descriptor = first->share();
    auto second_descriptor = second->share();
    ASSERT_TRUE(first_descriptor && second_descriptor);
    ReceivedBlocks received;
    EXPECT_EQ(received.kept(2).error(), "not sent before");

    auto a = received.receive(2, *first_descriptor, 4096);
    ASSERT_TRUE(a) << a.error();
    auto again = received.kept(2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), a->get());
    // The sender's later bytes show through the kept mapping.
    first->writable()[0] = 42;
    EXPECT_EQ((*again)->bytes()[0], 42);

    // A block refused (over the limit) empties its slot: the sender names
    // that block by the slot from now on, and must not get the one before.
    EXPECT_FALSE(received.receive(2, *second_descriptor, 4096));
    EXPECT_FALSE(received.kept(2));
    EXPECT_EQ((*a)->bytes()[0], 42);
    // Another block in the slot takes its place; the one handed out stays
    // mapped for its holder.
    EXPECT_TRUE(received.receive(2, *first_descriptor, 4096));
    auto b = received.receive(2, *second_descriptor, 8192);
    ASSERT_TRUE(b);
    EXPECT_EQ((*received.kept(2))->size(), 8192u);
    EXPECT_EQ((*a)->bytes()[0], 42);
    // A block of its own is mapped and not kept.
    EXPECT_TRUE(received.receive(SharedBytesPool::kNoSlot, *first_descriptor, 4096));
    EXPECT_FALSE(received.kept(SharedBytesPool::kNoSlot));
    EXPECT_FALSE(received.kept(ReceivedBlocks::kSlots));
    ::close(*first_descriptor);
    ::close(*second_descriptor);
}

// A pooled block crosses to its receiver once and is named by its slot
// afterwards; a slot whose block grows, and a block of its own, cross
// again. Whatever crosses, the receiver reads each answer's own bytes.
TEST(SharedBytesPool, ABlockCrossesOnceAndItsSlotNamesItAfterwards) {
    SharedBytesPool pool;
    ReceivedBlocks receiver;
    int descriptors_sent = 0;
    auto answer = [&](std::size_t size, std::uint8_t mark) {
        auto lease = pool.acquire(size);
        ASSERT_TRUE(lease);
        std::memset(lease->bytes().data(), mark, size);
        const std::uint32_t slot = lease->slot();
        auto shared = lease->share_new();
        ASSERT_TRUE(shared) << shared.error();
        Result<std::shared_ptr<const SharedBlock>> block = fail("none");
        if (*shared) {
            ++descriptors_sent;
            block = receiver.receive(slot, **shared, 1u << 30);
            ::close(**shared);
        } else {
            block = receiver.kept(slot);
        }
        ASSERT_TRUE(block) << block.error();
        ASSERT_GE((*block)->size(), size);
        EXPECT_EQ((*block)->bytes()[0], mark);
        EXPECT_EQ((*block)->bytes()[size - 1], mark);
        if (slot != SharedBytesPool::kNoSlot) {
            EXPECT_TRUE(pool.release(slot));
        }
    };
    for (int i = 0; i < 5; ++i) answer(4096, static_cast<std::uint8_t>(i + 1));
    EXPECT_EQ(descriptors_sent, 1);
    answer(SharedBytesPool::kMinBlock + 1, 7);  // the slot's block is replaced by a bigger one
    EXPECT_EQ(descriptors_sent, 2);
    answer(100, 8);
    EXPECT_EQ(descriptors_sent, 2);

    // Every slot busy: the next answer's block is its own, sent each time.
    std::vector<SharedBytesPool::Lease> held;
    for (std::size_t i = 0; i < SharedBytesPool::kSlots; ++i) held.push_back(std::move(*pool.acquire(10)));
    answer(10, 9);
    answer(10, 10);
    EXPECT_EQ(descriptors_sent, 4);
}

}  // namespace
}  // namespace mv::platform
