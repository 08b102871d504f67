#pragma once
// What the application's own commands and the setup hook use of the running
// application: its windows, the name of its configuration folder, the grant
// of the panel's origin and its withdrawal, and the probe. The start routine binds the real
// ones; tests bind fakes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server_probe/probe_result.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv {

struct App {
    shell::Shell& shell;
    // Names the configuration folder ("com.halvorsync.mirovane").
    std::string app_identifier;
    // Opens the native commands to the origin of a panel address. Fails with
    // "Invalid server URL".
    std::function<Status(std::string_view server_url)> grant_panel;
    // Checks a panel address; never fails as a call.
    std::function<probe::ProbeResult(std::string_view text, bool tls_strict)> probe;
    // Withdraws what grant_panel opened to every origin but keep_url's (to
    // every origin without keep_url); answers the serialised origins
    // withdrawn.
    std::function<std::vector<std::string>(std::optional<std::string_view> keep_url)>
        withdraw_panels = {};
};

}  // namespace mv
