#pragma once
// The one place that maps a command name to the code that carries it out.
#include "commands/command_table.hpp"
#include "platform/ordered_lanes.hpp"
#include "shell/shell.hpp"

namespace mv {

class Dispatcher {
public:
    // The routes outlive the dispatcher (they live as long as the process).
    // Blocking routes run where lanes start them (the blocking pool).
    explicit Dispatcher(const CommandTable& routes,
                        runtime::OrderedLanes::Starter lanes = runtime::spawn_blocking_job);

    // Runs on the UI thread for each permitted call. For one of the native
    // commands that has a route: a UI route runs and answers before this
    // returns; a task route is handed to the async runtime, detached, and
    // answers from a worker later; a blocking route joins the calling page's
    // lane and answers from the blocking pool later, so the page's blocking
    // calls keep the order in which it made them. A small blocking call
    // whose lane is idle is first offered to its route's run_now, which may
    // answer it here. A task or blocking call
    // runs only if the caller's rights still hold when its turn comes (see
    // CommandCall::recheck); otherwise it is answered with the refusal.
    // Returns false, with the call unanswered, for any other name and for a
    // command whose route is not present.
    bool invoke_dispatch(shell::CommandCall call) const;

private:
    const CommandTable& routes_;
    mutable runtime::OrderedLanes lanes_;
};

}  // namespace mv
