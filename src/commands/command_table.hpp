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
    Blocking,  // network or other waiting work, kept off the UI thread: runs
               // on the runtime's blocking pool, after the calling window's
               // earlier Blocking calls; answers from that thread
    Files,     // file-system work: runs on the runtime's file pool, after the
               // calling document's earlier Files calls of the same order
               // (see CommandOrder); answers from that thread
};

// Reads its arguments from the call (call.args()) and returns the answer.
// Host inputs (stores, shell, ...) are captured when the route is added.
using CommandRun = std::function<Answer(const shell::CommandCall&)>;

// Which earlier Files calls of the same document a Files call waits for,
// read from its arguments: those that gave the same key (the pieces of one
// download, the reads of one file), or none at all (nullopt). A route
// without one waits for every earlier call of the document that has none.
using CommandOrder = std::function<std::optional<std::string>(const shell::CommandCall&)>;

// Orders a route's calls by one text argument (a handle); a call without it
// waits for none.
inline CommandOrder order_by_text(std::string key) {
    return [key = std::move(key)](const shell::CommandCall& call) -> std::optional<std::string> {
        auto text = call.args().text(key);
        if (!text) return std::nullopt;
        return std::move(*text);
    };
}

// A route whose calls wait for no other.
inline CommandOrder unordered() {
    return [](const shell::CommandCall&) -> std::optional<std::string> { return std::nullopt; };
}

// How a Files call shares the file pool: an open, a read, a listing or any
// other work is counted against its document's share of the pool; a close
// (a release, a download's finish or abort) never waits in that share, so
// closes never wait behind a page's stuck opens.
enum class FileShare { Counted, Close };

// Runs as a Files call joins its lane, its arguments read (where the call
// is read: the UI thread for a small one): it may answer the call there and
// then, leaving in the call what its run needs and a responder that takes
// the run's answer. It makes no file-system call.
using CommandQueued = std::function<void(shell::CommandCall&)>;

struct CommandRoute {
    CommandKind kind;
    CommandRun run;
    CommandOrder order = nullptr;
    FileShare share = FileShare::Counted;
    CommandQueued queued = nullptr;
};

class CommandTable {
public:
    void add(std::string name, CommandKind kind, CommandRun run) {
        routes_[std::move(name)] = CommandRoute{kind, std::move(run)};
    }
    // A Files route and the order of its calls.
    void add_files(std::string name, CommandOrder order, CommandRun run, FileShare share = FileShare::Counted,
                   CommandQueued queued = nullptr) {
        routes_[std::move(name)] =
            CommandRoute{CommandKind::Files, std::move(run), std::move(order), share, std::move(queued)};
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
