/*
 * Keeps at most one settings window by focusing an existing one instead of building another, and
 * gives windows a menu entry that calls the same opener.
 */
#include "lib/settings_window.hpp"

#include <iostream>

#include "lib/window_specs.hpp"

namespace mv::windows {

Status open_settings_window(shell::Shell& shell) {
    if (shell.has_window(kSettingsLabel)) {
        (void)shell.focus(kSettingsLabel);
        return {};
    }
    return shell.build_window(settings_window_spec(shell.local_page_url("settings.html")));
}

shell::WindowSpec& with_client_settings_entry(shell::WindowSpec& spec, shell::Shell& shell) {
    spec.menu_commands.push_back(shell::MenuCommand{"Client settings…", [&shell] {
        // A menu action has no caller to return a status to, so its failure is only logged.
        if (Status opened = open_settings_window(shell); !opened) {
            std::cerr << "[windows] the settings window could not be opened: " << opened.error() << "\n";
        }
    }});
    return spec;
}

}  // namespace mv::windows
