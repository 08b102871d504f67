#pragma once
// The main window and what it shows.
#include <string>

#include "shell/shell.hpp"
#include "support/result.hpp"

namespace mv::windows {

// What the main window is to show: an external URL (a panel page), or a
// local page ("setup.html") served from the application's own origin.
struct MainWindowTarget {
    enum class Kind { ExternalUrl, LocalPage };
    Kind kind;
    std::string value;

    static MainWindowTarget external(std::string url) { return {Kind::ExternalUrl, std::move(url)}; }
    static MainWindowTarget local_page(std::string page) { return {Kind::LocalPage, std::move(page)}; }
};

// Makes the main window show the target and have the focus, building it
// when it is absent. An existing main window is navigated in place, for a
// local page too. Fails with the shell's text.
Status show_main_window(shell::Shell& shell, const MainWindowTarget& target);

}  // namespace mv::windows
