#pragma once
// Operations over every window, used by sign-out and reset.
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv::windows {

// Requests the close of every session window; failures are ignored.
void close_session_windows(shell::Shell& shell);

// Asks every window's webview to clear all its browsing data. The first
// failure ends it: "Failed to clear browsing data: <shell's text>".
Status clear_browsing_data(shell::Shell& shell);

}  // namespace mv::windows
