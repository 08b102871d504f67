#pragma once
// The probe's native command: probe_server_url (a task on the async runtime).
#include <functional>

#include "commands/command_table.hpp"
#include "support/result.hpp"

namespace mv {

// What the probe command takes from the application.
struct ProbeRouteContext {
    // The strict-TLS setting in force, asked at every call so that a change
    // applies to the next probe; an error rejects the call with its text.
    std::function<Result<bool>()> tls_strict;
};

void add_probe_routes(CommandTable& table, ProbeRouteContext context);

}  // namespace mv
