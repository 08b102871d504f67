#pragma once
// The shell's own commands: the keys pages call them by, which the shell runs
// itself rather than handing them to a component's route. A part of the one
// table of command names (commands/command_names.hpp), against which the
// permission manifests and the bridge script are checked.
#include <algorithm>
#include <array>
#include <string_view>

namespace mv::shell {

inline constexpr std::array<std::string_view, 9> kShellCommandNames = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:window|create",
    "plugin:webview|create_webview_window",
    "plugin:window|close",
    "plugin:window|set_focus",
    "plugin:webview|clear_all_browsing_data",
    "plugin:shell|open",
};

inline constexpr std::string_view kEventEmitCommand = "plugin:event|emit";

constexpr bool is_shell_command(std::string_view key) {
    return std::ranges::find(kShellCommandNames, key) != kShellCommandNames.end();
}

}  // namespace mv::shell
