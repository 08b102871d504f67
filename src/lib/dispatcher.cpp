#include "lib/dispatcher.hpp"

#include <iostream>
#include <utility>

#include "commands/command_names.hpp"
#include "platform/runtime.hpp"
#include "shell/sent_text_in_log.hpp"

namespace mv {

namespace {

// Runs a call where its command runs, after its rights were checked: its
// payload is read first, and an unreadable one is the call's answer.
void run_call(const CommandRun& run, shell::CommandCall& call) {
    if (Status ready = call.read_payload_now(); !ready) {
        call.answer(fail(ready.error()));
        return;
    }
    call.answer(run(call));
}

// Runs a call that waited for its turn: the rights it was checked under on
// arrival may have been withdrawn meanwhile (a panel change, a reset, its
// window gone), so they are checked again first.
void run_after_wait(const CommandRun& run, shell::CommandCall& call) {
    if (call.recheck) {
        if (Status allowed = call.recheck(); !allowed) {
            std::cerr << "[dispatcher] " << shell::sent_text_in_log(call.command) << " from window `" << call.window_label
                      << "` refused when its turn came: " << shell::sent_text_in_log(allowed.error()) << "\n";
            call.answer(fail(allowed.error()));
            return;
        }
    }
    run_call(run, call);
}

using DocumentFiles = std::function<void(const std::string&, runtime::Job)>;

// Queues a files call, its arguments read, in the file lane its route's
// order names (a route may answer the call as it is queued); a lane it
// starts runs in the document's share of the file pool unless the call is
// a close.
void start_file_work(runtime::OrderedLanes& files, const DocumentFiles& document_files, const CommandRoute& route,
                     const std::string& document_key, shell::CommandCall call) {
    const std::optional<std::string> key = route.order ? route.order(call) : std::optional<std::string>("");
    if (route.queued) route.queued(call);
    runtime::Job job = [run = route.run, call = std::move(call)]() mutable { run_after_wait(run, call); };
    runtime::OrderedLanes::Starter start = nullptr;
    if (route.share == FileShare::Counted) {
        start = [document_files, document_key](runtime::Job lane) { document_files(document_key, std::move(lane)); };
    }
    if (!key) {
        files.run_apart(std::move(job), start);
    } else {
        files.submit(document_key + (route.order ? "\n#" : "\n") + *key, std::move(job), start);
    }
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& routes, DispatcherThreads threads)
    : routes_(routes),
      lanes_(std::move(threads.blocking)),
      files_(std::move(threads.files)),
      document_files_(std::move(threads.document_files)) {}

Dispatcher::Dispatcher(const CommandTable& routes, runtime::OrderedLanes::Starter lanes)
    : Dispatcher(routes, DispatcherThreads{lanes, lanes,
                                           [lanes](const std::string&, runtime::Job job) { lanes(std::move(job)); }}) {}

bool Dispatcher::invoke_dispatch(shell::CommandCall call) const {
    auto name = find_command(call.command);
    if (!name) return false;

    const CommandRoute* route = routes_.find(*name);
    if (route == nullptr) return false;

    switch (route->kind) {
    case CommandKind::Ui:
        run_call(route->run, call);
        // A large call's arguments are freed on a worker, as they were read
        // there: freeing them takes as long as building them.
        if (call.unread_bytes > shell::kMostReadOnUiThread) {
            runtime::spawn([spent = std::make_shared<shell::CommandCall>(std::move(call))] {});
        }
        return true;
    case CommandKind::Task:
        runtime::spawn([run = route->run, call = std::move(call)]() mutable { run_after_wait(run, call); });
        return true;
    case CommandKind::Blocking: {
        const std::string lane = call.document_key();
        lanes_.submit(lane, [run = route->run, call = std::move(call)]() mutable { run_after_wait(run, call); });
        return true;
    }
    case CommandKind::Files: {
        // Read here, small or read already, so the document's calls reach
        // their file lanes in the order the shell hands them over.
        if (Status ready = call.read_payload_now(); !ready) {
            call.answer(fail(ready.error()));
            return true;
        }
        const std::string document_key = call.document_key();
        start_file_work(files_, document_files_, *route, document_key, std::move(call));
        return true;
    }
    }
    return false;
}

}  // namespace mv
