#pragma once
// The one place that maps a command name to the code that carries it out.
#include <functional>
#include <string>

#include "commands/command_table.hpp"
#include "platform/ordered_lanes.hpp"
#include "shell/shell.hpp"

namespace mv {

// Where the dispatcher's lanes run.
struct DispatcherThreads {
    // Blocking routes' calls.
    runtime::OrderedLanes::Starter blocking = runtime::spawn_blocking_job;
    // Files routes' closes.
    runtime::OrderedLanes::Starter files = runtime::spawn_file_job;
    // Files routes' other calls, in their document's share of the pool.
    std::function<void(const std::string& document_key, runtime::Job)> document_files = runtime::spawn_owned_file_job;
};

class Dispatcher {
public:
    // The routes outlive the dispatcher (they live as long as the process).
    explicit Dispatcher(const CommandTable& routes, DispatcherThreads threads = {});
    // Every lane started by one starter (for tests).
    Dispatcher(const CommandTable& routes, runtime::OrderedLanes::Starter lanes);

    // Runs on the UI thread for each permitted call. For one of the native
    // commands that has a route: a UI route runs and answers before this
    // returns; a task route is handed to the async runtime, detached, and
    // answers from a worker later; a blocking route joins the calling page's
    // lane and answers from the blocking pool later, so the page's blocking
    // calls keep the order in which it made them. A files call is read here
    // (the shell hands over a large call read already, in the order the page
    // made its calls) and then joins the file lane its route's order
    // names, on the file pool: it waits only for the document's earlier calls
    // of the same order, so a file system that never answers holds those
    // alone; past the document's share of the pool it waits for one of the
    // document's own calls to end, never for another document's, and a
    // close waits for no share. A task, blocking or files call
    // runs only if the caller's rights still hold when its turn comes (see
    // CommandCall::recheck); otherwise it is answered with the refusal.
    // Returns false, with the call unanswered, for any other name and for a
    // command whose route is not present.
    bool invoke_dispatch(shell::CommandCall call) const;

private:
    const CommandTable& routes_;
    mutable runtime::OrderedLanes lanes_;
    mutable runtime::OrderedLanes files_;
    std::function<void(const std::string&, runtime::Job)> document_files_;
};

}  // namespace mv
