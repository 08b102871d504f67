#pragma once
// The first page of the process, chosen once on the UI thread when the event
// loop is ready and before any window exists: the saved panel's dashboard (or
// the error page for a saved address no page can be loaded from); a panel
// named by HALVORSYNC_SERVER_URL or the side-car file, once probed and saved;
// else the local setup page. A configuration file that cannot be read is put
// to the operator in a dialog.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app.hpp"
#include "platform/choice_dialog.hpp"
#include "support/result.hpp"

namespace mv::startup {

// The buttons of the unreadable-configuration dialog, in order.
inline constexpr std::size_t kQuitChoice = 0;
inline constexpr std::size_t kStartOverChoice = 1;

struct SetupInputs {
    // True when the start routine set the browser-argument variable itself.
    bool browser_arguments_set_at_start = false;
    // The side-car file's candidate; read only in a start without a saved
    // panel and without HALVORSYNC_SERVER_URL.
    std::function<std::optional<std::string>()> read_sidecar;

    // A configuration file that cannot be read: its reason goes to report
    // (one line on standard error) at once, then ask shows the dialog; Quit
    // ends the process through quit(1), the other choice sets the file aside
    // and shows the setup page. A folder for it that cannot be created is
    // reported and asked about alike, with Quit alone. Without ask the hook
    // fails with the reason.
    platform::ChoiceAsker ask;
    std::string product_name;  // the dialog's title
    std::function<void(std::string_view line)> report;
    std::function<void(int status)> quit;
    // The "<stamp>" of the set-aside file's name "config.json.<stamp>".
    std::function<std::string()> aside_stamp;
};

// Fails with the text of the first step that fails (configuration errors,
// "Invalid server URL", "Failed to build dashboard URL", the shell's text);
// the shell then ends the process.
Status setup_hook(App& app, const SetupInputs& inputs);

// The dialog that puts an unreadable configuration file to the operator,
// titled with the product's name; why: the one sentence of
// unusable_file_sentence.
platform::ChoiceDialog unreadable_config_dialog(std::string_view title, std::string_view why);

// The dialog of a start without a folder for the configuration: Quit only.
platform::ChoiceDialog config_folder_dialog(std::string_view title, std::string_view why);

// "unreadable-YYYYMMDDTHHMMSSZ" for the given seconds since 1970 (UTC).
std::string unreadable_stamp(std::uint64_t seconds_since_epoch);

}  // namespace mv::startup
