#include "shell/call_order.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/call_recorder.hpp"

namespace mv::shell {
namespace {

using test::make_call;
using test::show;

// A window's calls as the order starts them. Each call is named by its
// command; a large one is read on a thread of its own, one read at a time as
// the test finishes them, and started when its reader resumes.
class CallOrderTest : public ::testing::Test {
protected:
    struct Read {
        CommandCall call;
        CallOrder::Resume resume;
    };

    CallOrder::Steps steps() {
        return CallOrder::Steps{
            .start = [this](CommandCall& call, bool waited) { started(call, waited); },
            .read_apart = [this](CommandCall call,
                                 CallOrder::Resume resume) { reads.push_back(Read{std::move(call), std::move(resume)}); },
            .refuse = [this](const CommandCall& call) { call.answer(fail("refused " + call.command)); },
        };
    }

    void started(CommandCall& call, bool waited) {
        log.push_back(call.command + (waited ? " waited" : ""));
        if (call.command == ending_call) order.reset();
    }

    // A call that arrives; its answer shows whether it was refused.
    void arrive(const std::string& name, bool large) {
        auto recorded = make_call(name, Json::object());
        recorded.call.read_payload = [this, main = std::this_thread::get_id()](CommandCall& call) -> Status {
            if (std::this_thread::get_id() == main) read_on_ui_thread.push_back(call.command);
            return {};
        };
        answers.push_back(recorded.responder);
        order->arrive(std::move(recorded.call), large);
    }

    // Reads the oldest large call still being read on a thread of its own,
    // then resumes with what starts it.
    void finish_read() {
        ASSERT_FALSE(reads.empty());
        Read read = std::move(reads.front());
        reads.pop_front();
        std::thread reader([&read] { (void)read.call.read_payload_now(); });
        reader.join();
        read.resume([this, &read] { started(read.call, false); });
    }

    std::vector<std::string> refused() const {
        std::vector<std::string> names;
        for (const auto& answer : answers) {
            if (answer->count() == 1) names.push_back(show(answer->wait()));
        }
        return names;
    }

    std::unique_ptr<CallOrder> order = std::make_unique<CallOrder>(steps());
    std::deque<Read> reads;
    std::vector<std::string> log;
    std::vector<std::string> read_on_ui_thread;
    std::vector<std::shared_ptr<test::RecordingResponder>> answers;
    // The call whose start closes the window (ends the order).
    std::string ending_call;
};

// Whatever mix of small and large calls a page makes, they start in the
// order it made them, each large one read off the UI thread, and those that
// waited are marked for their rights to be checked again.
TEST_F(CallOrderTest, CallsStartInThePagesOrder) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, bool>> calls;  // name, large
        // Started after the calls arrived, then after each read finished.
        std::vector<std::vector<std::string>> started;
    };
    const Row rows[] = {
        {"small ones only", {{"a", false}, {"b", false}}, {{"a", "b"}}},
        {"small ones behind a large one",
         {{"a", false}, {"B", true}, {"c", false}, {"d", false}},
         {{"a"}, {"a", "B", "c waited", "d waited"}}},
        {"a large one behind the large one",
         {{"A", true}, {"b", false}, {"C", true}, {"d", false}},
         {{}, {"A", "b waited"}, {"A", "b waited", "C", "d waited"}}},
        {"large ones one after the other",
         {{"A", true}, {"B", true}, {"C", true}},
         {{}, {"A"}, {"A", "B"}, {"A", "B", "C"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        order = std::make_unique<CallOrder>(steps());
        log.clear();
        for (const auto& [name, large] : row.calls) arrive(name, large);
        EXPECT_EQ(log, row.started.front());
        for (std::size_t i = 1; i < row.started.size(); ++i) {
            finish_read();
            EXPECT_EQ(log, row.started[i]);
        }
        EXPECT_TRUE(reads.empty());
        // With nothing being read, the next call starts at once.
        arrive("z", false);
        EXPECT_EQ(log.back(), "z");
    }
    EXPECT_TRUE(read_on_ui_thread.empty());
    EXPECT_TRUE(refused().empty());
}

// The window commits another document while a large call is read: the
// calls that waited behind it are refused, the next document's calls wait
// for none of the earlier one's reads, and that read, once done, starts its
// own call (whose start judges it) but nothing of the next document.
TEST_F(CallOrderTest, ALeftDocumentsWaitingCallsAreRefused) {
    arrive("A", true);
    arrive("b", false);
    arrive("c", true);
    order->document_left();
    EXPECT_EQ(refused(), (std::vector<std::string>{"error:refused b", "error:refused c"}));
    arrive("d", false);
    arrive("E", true);
    arrive("f", false);
    EXPECT_EQ(log, (std::vector<std::string>{"d"}));
    finish_read();  // A's
    EXPECT_EQ(log, (std::vector<std::string>{"d", "A"}));
    finish_read();  // E's
    EXPECT_EQ(log, (std::vector<std::string>{"d", "A", "E", "f waited"}));
}

// The window goes while a large call is read: what waited is refused, and
// the read still starts its own call.
TEST_F(CallOrderTest, AnOrderThatGoesRefusesWhatWaits) {
    arrive("A", true);
    arrive("b", false);
    order.reset();
    EXPECT_EQ(refused(), (std::vector<std::string>{"error:refused b"}));
    finish_read();
    EXPECT_EQ(log, (std::vector<std::string>{"A"}));
}

// A call whose start closes its window (or puts a new view in place) ends
// the order in the middle of starting: no call after it starts.
TEST_F(CallOrderTest, ACallThatEndsTheOrderStartsNoOtherCall) {
    ending_call = "b";
    arrive("A", true);
    arrive("b", false);
    arrive("c", false);
    finish_read();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "b waited"}));
    EXPECT_EQ(refused(), (std::vector<std::string>{"error:refused c"}));

    ending_call = "x";
    order = std::make_unique<CallOrder>(steps());
    arrive("x", false);
    EXPECT_EQ(log.back(), "x");
    EXPECT_EQ(order, nullptr);
}

}  // namespace
}  // namespace mv::shell
