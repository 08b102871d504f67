#pragma once
// The page script the UI process adds to every window beside the bridge
// (scripts/bridge_shell_open.js, embedded at build time). The bridge script
// itself runs from the web-process extension.
#include <string_view>

namespace mv::shell {

// The shell-open component's page script; runs after the bridge is defined.
std::string_view shell_open_script();

}  // namespace mv::shell
