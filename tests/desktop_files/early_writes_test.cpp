/*
 * Checks the accounting of early writes: bytes a download write is answered for before they reach
 * disk. Each EarlyWrites counts its own unwritten bytes against a per-download bound and charges
 * them to an EarlyBytesInAll shared by every download. take either reserves within both bounds or
 * refuses. settle, or an EarlyWrite's end, gives the bytes back and may record a failure. After a
 * failure that download refuses every further take, while the others go on.
 */
#include "desktop_files/early_writes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mv::testing {
namespace {

using desktop_files::EarlyBytesInAll;
using desktop_files::EarlyWrite;
using desktop_files::EarlyWrites;

// Each step takes or settles bytes of one of two downloads (bound 10 each)
// that share a bound of 16 in all; what is taken then.
TEST(EarlyWrites, AWriteIsAnsweredEarlyOnlyWithinBothBoundsAndBeforeAFailure) {
    // One scripted action, followed by the expected state of both downloads and of the shared
    // total once it is done.
    struct Step {
        const char* what;
        int download;
        enum { Take, Written, Failed } act;
        std::size_t bytes;
        bool taken;  // for Take
        std::size_t unwritten_a, unwritten_b, in_all;
    };
    // Trace: A takes 6 and then 4, reaching its bound of 10, so a further 1 is refused. B's 6
    // brings the total to 16, so B's next 1 is refused on the shared bound alone. Settling A's 6
    // leaves A at 4 and the total at 10. An 11-byte take exceeds a per-download bound even with
    // room left. B's failed 4 comes back, but B then refuses while A still takes 2, for a total of
    // 12.
    const std::vector<Step> steps = {
        {"within both bounds", 0, Step::Take, 6, true, 6, 0, 6},
        {"up to the download's bound", 0, Step::Take, 4, true, 10, 0, 10},
        {"past the download's bound", 0, Step::Take, 1, false, 10, 0, 10},
        {"another download, within all", 1, Step::Take, 6, true, 10, 6, 16},
        {"past the bound of all", 1, Step::Take, 1, false, 10, 6, 16},
        {"a written piece gives its bytes back", 0, Step::Written, 6, false, 4, 6, 10},
        {"room again", 1, Step::Take, 4, true, 4, 10, 14},
        {"a piece larger than a bound", 0, Step::Take, 11, false, 4, 10, 14},
        {"a failed piece gives its bytes back", 1, Step::Failed, 4, false, 4, 6, 10},
        {"nothing more once one failed", 1, Step::Take, 1, false, 4, 6, 10},
        {"the other download goes on", 0, Step::Take, 2, true, 6, 6, 12},
    };
    // Both downloads hold the same shared counter, so room given back by either one can be taken
    // by the other.
    auto in_all = std::make_shared<EarlyBytesInAll>(16);
    EarlyWrites downloads[] = {EarlyWrites(in_all, 10), EarlyWrites(in_all, 10)};
    for (const Step& step : steps) {
        EarlyWrites& writes = downloads[step.download];
        switch (step.act) {
        case Step::Take: EXPECT_EQ(writes.take(step.bytes), step.taken) << step.what; break;
        // An empty failure settles the bytes as written.
        case Step::Written: writes.settle(step.bytes, {}); break;
        case Step::Failed: writes.settle(step.bytes, fail("No space left on device (os error 28)")); break;
        }
        EXPECT_EQ(downloads[0].unwritten(), step.unwritten_a) << step.what;
        EXPECT_EQ(downloads[1].unwritten(), step.unwritten_b) << step.what;
        EXPECT_EQ(in_all->taken(), step.in_all) << step.what;
    }
    EXPECT_EQ(downloads[0].failure(), std::nullopt);
    // Only B failed, and its failure text is kept as given.
    EXPECT_EQ(downloads[1].failure(), "No space left on device (os error 28)");
}

TEST(EarlyWrites, TheFirstFailureIsKeptAndADroppedWriteIsOne) {
    // Default bounds here; the takes of 3 and 4 leave 7 bytes unwritten.
    auto in_all = std::make_shared<EarlyBytesInAll>();
    auto writes = std::make_shared<EarlyWrites>(in_all);
    ASSERT_TRUE(writes->take(3));
    ASSERT_TRUE(writes->take(4));
    {
        // Destroying an EarlyWrite that never ended still gives back its 3 bytes and records the
        // dropped failure.
        EarlyWrite dropped(writes, 3);  // its work never ran
    }
    EXPECT_EQ(writes->failure(), std::string(desktop_files::kEarlyWriteDropped));
    EarlyWrite later(writes, 4);
    // The first failure is kept, so this later error does not replace the dropped one.
    later.end(fail("Input/output error (os error 5)"));
    // A second end is ignored; otherwise the 4 bytes would be given back twice and the count would
    // go wrong.
    later.end({});  // once only
    EXPECT_EQ(writes->failure(), std::string(desktop_files::kEarlyWriteDropped));
    // 3 + 4 taken and 3 + 4 given back, each exactly once, leaves nothing unwritten in either
    // counter.
    EXPECT_EQ(writes->unwritten(), 0u);
    EXPECT_EQ(in_all->taken(), 0u);
}

// Many threads answer pieces early and settle them at once: no bound is
// ever passed and every byte comes back.
TEST(EarlyWrites, ManyWritersNeverPassTheBounds) {
    // Three downloads of 64 could hold 192 bytes between them, so the shared 96 is the bound that
    // actually binds under contention.
    constexpr std::size_t kPerDownload = 64;
    constexpr std::size_t kInAll = 96;
    auto in_all = std::make_shared<EarlyBytesInAll>(kInAll);
    std::vector<std::shared_ptr<EarlyWrites>> downloads;
    for (int i = 0; i < 3; ++i) downloads.push_back(std::make_shared<EarlyWrites>(in_all, kPerDownload));
    std::atomic<bool> passed{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            // Threads are spread by t % 3: downloads 0 and 1 get three writers each, download 2
            // gets two.
            const auto& writes = downloads[static_cast<std::size_t>(t) % downloads.size()];
            for (int i = 0; i < 2000; ++i) {
                const std::size_t bytes = 1 + static_cast<std::size_t>((t + i) % 16);
                if (!writes->take(bytes)) continue;
                ++answered;
                // Checked right after a successful take, while this thread's bytes are still
                // counted, so a reservation that overshot either bound would show here.
                if (writes->unwritten() > kPerDownload || in_all->taken() > kInAll) passed = true;
                // The temporary is ended at once, giving its bytes back before the next take.
                EarlyWrite(writes, bytes).end({});
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_FALSE(passed);
    EXPECT_GT(answered.load(), 0);
    // Every take was matched by an end, so all the shared room comes back.
    EXPECT_EQ(in_all->taken(), 0u);
    for (const auto& writes : downloads) {
        EXPECT_EQ(writes->unwritten(), 0u);
        EXPECT_EQ(writes->failure(), std::nullopt);
    }
}

}  // namespace
}  // namespace mv::testing
