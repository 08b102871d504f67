#pragma once
// The page scripts of the bridge (scripts/bridge*.js, embedded at build time)
// and the per-process invoke key they carry.
#include <string>
#include <string_view>

namespace mv::shell {

// A fresh random key: 32 hexadecimal digits from the system's random source.
std::string new_invoke_key();

// The bridge script for the webview of one window, with the key and the
// window's label filled in.
std::string bridge_script(std::string_view invoke_key, std::string_view window_label);

// The shell-open component's page script; runs after the bridge script.
std::string_view shell_open_script();

}  // namespace mv::shell
