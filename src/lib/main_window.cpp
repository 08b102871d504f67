#include "lib/main_window.hpp"

#include "lib/settings_window.hpp"
#include "lib/window_specs.hpp"

namespace mv::windows {

// An existing main window is navigated rather than closed and rebuilt: a
// rebuild under the same label would have to wait for the old window to go,
// and if the main window were the last one open, its close would end the
// process before the new one existed.
Status show_main_window(shell::Shell& shell, const MainWindowTarget& target) {
    std::string url = target.kind == MainWindowTarget::Kind::LocalPage
                          ? shell.local_page_url(target.value)
                          : target.value;
    if (shell.has_window(kMainLabel)) {
        if (Status navigated = shell.navigate(kMainLabel, std::move(url)); !navigated) {
            return navigated;
        }
        return shell.focus(kMainLabel);
    }
    auto spec = main_window_spec(std::move(url));
    with_client_settings_entry(spec, shell);
    return shell.build_window(std::move(spec));
}

}  // namespace mv::windows
