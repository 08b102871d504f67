#pragma once
// The settings window, reached from the panel's own control (open_settings)
// and from the "Client settings…" entry of the context menu of the main and
// session windows, which every page there has, whatever it shows.
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv::windows {

// Focuses the settings window, or builds it when it is absent; fails with
// the shell's text.
Status open_settings_window(shell::Shell& shell);

// Adds "Client settings…" to the window's context menu. shell outlives the
// window.
shell::WindowSpec& with_client_settings_entry(shell::WindowSpec& spec, shell::Shell& shell);

}  // namespace mv::windows
