#pragma once
// Operations over every window, used by sign-out and reset.
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv::windows {

// Requests the close of every session window; failures are ignored.
void close_session_windows(shell::Shell& shell);

// After a change of panel: requests, from the UI thread, the close of every
// session window whose page is not at panel_url's origin (the error page
// counts as the address it names); failures are ignored.
void close_earlier_session_windows(shell::Shell& shell, std::string panel_url);

// Clears the browsing data the webviews share, once, whatever the number of
// windows. A failure: "Failed to clear browsing data: <shell's text>".
Status clear_browsing_data(shell::Shell& shell);

}  // namespace mv::windows
