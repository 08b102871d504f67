#include "lib/dispatcher.hpp"

#include <utility>

#include "lib/command_names.hpp"
#include "platform/runtime.hpp"

namespace mv {

Dispatcher::Dispatcher(const CommandTable& routes, shell::Shell& shell, runtime::OrderedLanes::Starter lanes)
    : routes_(routes), shell_(shell), lanes_(std::move(lanes)) {}

bool Dispatcher::invoke_dispatch(shell::CommandCall call) const {
    auto name = find_command(call.command);
    if (!name) return false;

    if (*name == "close_current_window") {
        close_current_window(call);
        return true;
    }

    const CommandRoute* route = routes_.find(*name);
    if (route == nullptr) return false;

    switch (route->kind) {
    case CommandKind::Ui:
        call.answer(route->run(call));
        return true;
    case CommandKind::Task:
        runtime::spawn([run = route->run, call = std::move(call)] { call.answer(run(call)); });
        return true;
    case CommandKind::Blocking: {
        const std::string lane = call.window_label;
        lanes_.submit(lane, [run = route->run, call = std::move(call)] { call.answer(run(call)); });
        return true;
    }
    }
    return false;
}

// The same request as the window's own close button; the window goes away
// after the answer has been given.
void Dispatcher::close_current_window(const shell::CommandCall& call) const {
    Status posted = shell_.close(call.window_label);
    if (posted) {
        call.answer(OrderedJson(nullptr));
    } else {
        call.answer(fail(posted.error()));
    }
}

}  // namespace mv
