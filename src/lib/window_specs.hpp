#pragma once
// The settings each of the client's windows is built with.
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace mv::windows {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kSessionLabelPrefix = "session-";

// Adds the desktop script for the main frame only, turns background
// throttling off and clipboard access on.
shell::WindowSpec& with_desktop_webview_defaults(shell::WindowSpec& spec);

// url: the first page, already absolute.
shell::WindowSpec main_window_spec(std::string url);
shell::WindowSpec settings_window_spec(std::string url);
shell::WindowSpec session_window_spec(std::string_view device_id, std::string url,
                                      std::string_view name);

}  // namespace mv::windows
