#pragma once
// The calls of the document a window shows start in the order its page made
// them, though a large one is read off the UI thread first: while it is
// read, every call that comes after it waits, and they start in turn once it
// has started. What starts a call, whatever kind of work it then joins (the
// UI thread, a worker, a lane of the blocking or the file pool), gets the
// page's calls in the page's order.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "shell/shell.hpp"

namespace mv::shell {

// UI thread only, but for what the reader does on its own thread.
class CallOrder {
public:
    // Starts a call on the UI thread. waited: it came while an earlier call
    // was being read, so its rights are to be checked again first.
    using Start = std::function<void(CommandCall& call, bool waited)>;
    // Given on the UI thread what starts a call that was read apart: runs it,
    // then starts the calls that waited behind it.
    using Resume = std::function<void(std::function<void()> start)>;
    // Reads a call off the UI thread, then hands resume, on the UI thread,
    // what starts it (also when the reading failed: the start answers). A
    // reader whose UI thread has stopped never calls resume.
    using ReadApart = std::function<void(CommandCall call, Resume resume)>;
    // Answers a call of a document the window has left.
    using Refuse = std::function<void(const CommandCall& call)>;

    struct Steps {
        Start start;
        ReadApart read_apart;
        Refuse refuse;
    };

    explicit CallOrder(Steps steps);
    // Calls still waiting are refused, as those of a document the window has
    // left; a read under way starts its own call but no other.
    ~CallOrder();
    CallOrder(const CallOrder&) = delete;
    CallOrder& operator=(const CallOrder&) = delete;

    // A call of the shown document whose rights were just checked: started
    // now, read apart first (large), or held behind the call being read.
    void arrive(CommandCall call, bool large);
    // The window has left the document: its waiting calls are refused, and
    // the calls that come (the next document's) wait for no read of the
    // earlier one's.
    void document_left();

private:
    struct Waiting {
        CommandCall call;
        bool large = false;
    };
    // Shared with the reads under way, which may outlast this object.
    struct State {
        Steps steps;
        bool reading = false;
        // Set when the order goes: nothing starts any more.
        bool gone = false;
        // Counts the documents left: a read of an earlier one starts none
        // of the calls that came after.
        std::uint64_t documents_left = 0;
        std::deque<Waiting> waiting;
    };
    static void read(const std::shared_ptr<State>& state, CommandCall call);
    static void start_waiting(const std::shared_ptr<State>& state, std::uint64_t documents_left);
    static void refuse_waiting(State& state);

    std::shared_ptr<State> state_;
};

}  // namespace mv::shell
