#pragma once
// Operations over every window, used by sign-out and reset.
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv::windows {

// Requests the close of every session window; failures are ignored.
void close_session_windows(shell::Shell& shell);

// Requests, from the UI thread, the close of every session window whose page
// is at one of the serialised origins ("http://127.0.0.1:8080"); failures are
// ignored.
void close_session_windows_at(shell::Shell& shell, std::vector<std::string> origins);

// Clears the browsing data the webviews share, once, whatever the number of
// windows. A failure: "Failed to clear browsing data: <shell's text>".
Status clear_browsing_data(shell::Shell& shell);

}  // namespace mv::windows
