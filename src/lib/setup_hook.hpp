#pragma once
// The first page of the process, chosen once on the UI thread when the event
// loop is ready and before any window exists: the saved panel's dashboard; a
// panel named by HALVORSYNC_SERVER_URL or the side-car file, once probed and
// saved; else the local setup page.
#include <functional>
#include <optional>
#include <string>

#include "lib/app.hpp"
#include "support/result.hpp"

namespace mv::startup {

struct SetupInputs {
    // True when the start routine set the browser-argument variable itself.
    bool browser_arguments_set_at_start = false;
    // The side-car file's candidate; read only in a start without a saved
    // panel and without HALVORSYNC_SERVER_URL.
    std::function<std::optional<std::string>()> read_sidecar;
};

// Fails with the text of the first step that fails (configuration errors,
// "Invalid server URL", "Failed to build dashboard URL", the shell's text);
// the shell then ends the process.
Status setup_hook(App& app, const SetupInputs& inputs);

}  // namespace mv::startup
