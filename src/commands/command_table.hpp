#pragma once
// The route contract of the native commands, below every component: each
// component adds the commands it carries out; the application's dispatcher
// finds a name among the native commands and runs its route. A name without a
// route is not handled.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"
#include "support/json.hpp"

namespace mv {

enum class CommandKind {
    Ui,        // runs on the UI thread inside the dispatcher's call
    Task,      // runs detached on the async runtime; answers from a worker
    Blocking,  // file-system or network work, kept off the UI thread: runs on
               // the runtime's blocking pool, after the calling window's
               // earlier Blocking calls; answers from that thread
};

// Reads its arguments from the call (call.args()) and returns the answer.
// Host inputs (stores, shell, ...) are captured when the route is added.
using CommandRun = std::function<Answer(const shell::CommandCall&)>;

// A Blocking route's way to answer a small call where it arrives, on the UI
// thread, when that cannot wait on a disk or a network; none when it could,
// and the call then goes its Blocking way. Saves the call the hop to a
// worker and back.
using CommandRunNow = std::function<std::optional<Answer>(const shell::CommandCall&)>;

struct CommandRoute {
    CommandKind kind;
    CommandRun run;
    CommandRunNow run_now = nullptr;
};

class CommandTable {
public:
    void add(std::string name, CommandKind kind, CommandRun run, CommandRunNow run_now = nullptr) {
        routes_[std::move(name)] = CommandRoute{kind, std::move(run), std::move(run_now)};
    }
    const CommandRoute* find(std::string_view name) const {
        auto it = routes_.find(name);
        return it == routes_.end() ? nullptr : &it->second;
    }
    std::size_t size() const { return routes_.size(); }

private:
    std::map<std::string, CommandRoute, std::less<>> routes_;
};

}  // namespace mv
