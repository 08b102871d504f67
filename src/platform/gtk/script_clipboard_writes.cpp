/*
 * Holds one process-wide switch for script clipboard writes, on at start, and the callbacks run
 * each time it flips; watchers are keyed by counter ids.
 */
#include "platform/gtk/script_clipboard_writes.hpp"

#include <map>
#include <utility>

namespace mv::platform {
namespace {

struct Writes {
    bool allowed = true;
    unsigned last_id = 0;
    std::map<unsigned, std::function<void()>> watchers;
};

Writes& writes() {
    static Writes state;
    return state;
}

}  // namespace

bool script_clipboard_writes_allowed() { return writes().allowed; }

void allow_script_clipboard_writes(bool allowed) {
    Writes& state = writes();
    // Setting the current value again runs no watcher.
    if (state.allowed == allowed) return;
    state.allowed = allowed;
    // A watcher may unwatch itself as it runs.
    const auto watchers = state.watchers;
    // A watcher added during this loop is not run this time.
    for (const auto& [id, changed] : watchers) changed();
}

unsigned watch_script_clipboard_writes(std::function<void()> changed) {
    Writes& state = writes();
    // Pre-increment makes the first id 1.
    state.watchers.emplace(++state.last_id, std::move(changed));
    return state.last_id;
}

void unwatch_script_clipboard_writes(unsigned id) { writes().watchers.erase(id); }

}  // namespace mv::platform
