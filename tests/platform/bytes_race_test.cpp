// A sender that keeps a writable view of its block and changes the bytes
// while the receiver reads them: text read more than once (its nesting is
// checked, then it is parsed) must come from a block whose bytes nobody can
// change any more, or one read could pass the check and the other build a
// value nested far deeper than the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_memory.hpp"
#include "support/json.hpp"

namespace mv::platform {
namespace {

// Nesting past the limit, between two bytes that make it a plain string.
constexpr std::size_t kDepth = 4 * kMaxJsonNesting;
// Spaces after the value, so that the check takes a while.
constexpr std::size_t kPadding = 8 * 1024 * 1024;

std::string nested_text() {
    std::string text = "\"" + std::string(kDepth, '[') + "0" + std::string(kDepth, ']') + "\"";
    text.append(kPadding, ' ');
    return text;
}

// The deepest nesting of a value, walked without recursion.
std::size_t depth_of(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> open{{&value, 1}};
    while (!open.empty()) {
        auto [at, depth] = open.back();
        open.pop_back();
        if (!at->is_array() && !at->is_object()) continue;
        deepest = std::max(deepest, depth);
        for (const Json& child : *at) open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

TEST(SharedBlockBytesRace, TextChangedWhileItIsReadNeverPassesTheNestingCheck) {
    const std::string text = nested_text();
    auto block = SharedBlock::create(text.size());
    ASSERT_TRUE(block) << block.error();
    const std::span<std::uint8_t> bytes = block->writable();
    std::memcpy(bytes.data(), text.data(), text.size());
    auto descriptor = block->share();
    ASSERT_TRUE(descriptor) << descriptor.error();

    // The receiver takes the block as a caller that names no form does: the
    // default is the form the client takes a call's arguments in.
    auto received = SharedBlock::map_received(*descriptor, text.size());
    ::close(*descriptor);
    if (!received) {
        EXPECT_EQ(received.error(), "not in sealed shared memory");
        return;
    }

    // The sender turns the string into nested arrays and back, both bytes
    // in an order that leaves a whole value of either kind.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        auto* first = reinterpret_cast<volatile char*>(&bytes[0]);
        auto* last = reinterpret_cast<volatile char*>(&bytes[2 * kDepth + 2]);
        const auto spin = [](std::chrono::microseconds length) {
            const auto until = std::chrono::steady_clock::now() + length;
            while (std::chrono::steady_clock::now() < until) {
            }
        };
        for (int round = 0; !done.load(); ++round) {
            *first = '"';
            *last = '"';
            spin(std::chrono::microseconds(300 + (round % 7) * 150));
            *last = ']';
            *first = '[';
            spin(std::chrono::microseconds(300 + (round % 5) * 150));
        }
    });
    const std::span<const std::uint8_t> shared = received->bytes();
    const std::string_view view(reinterpret_cast<const char*>(shared.data()), shared.size());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t deepest = 0;
    int tries = 0;
    while (deepest <= kMaxJsonNesting && std::chrono::steady_clock::now() < until) {
        ++tries;
        const Result<Json> parsed = parse_json(view);
        if (parsed) deepest = std::max(deepest, depth_of(*parsed));
    }
    done = true;
    sender.join();
    EXPECT_LE(deepest, kMaxJsonNesting) << "a value nested " << deepest << " deep passed the check after " << tries
                                        << " tries";
}

TEST(SharedBlockBytesRace, AnUnchangeableBlockReadsAsItWasMade) {
    const std::string text = nested_text();
    auto block = SharedBlock::create_unchangeable(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(block) << block.error();
    auto descriptor = block->share();
    ASSERT_TRUE(descriptor) << descriptor.error();
    auto received = SharedBlock::map_received(*descriptor, text.size(), SharedBlock::Sealed::SizeAndBytes);
    ::close(*descriptor);
    ASSERT_TRUE(received) << received.error();
    const Result<Json> parsed =
        parse_json(std::string_view(reinterpret_cast<const char*>(received->bytes().data()), received->size()));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_TRUE(parsed->is_string());
}

}  // namespace
}  // namespace mv::platform
