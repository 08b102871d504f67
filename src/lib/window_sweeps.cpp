#include "lib/window_sweeps.hpp"

#include <string>

#include "lib/window_specs.hpp"

namespace mv::windows {

void close_session_windows(shell::Shell& shell) {
    for (const std::string& label : shell.window_labels()) {
        if (!label.starts_with(kSessionLabelPrefix)) continue;
        if (shell.has_window(label)) (void)shell.close(label);
    }
}

Status clear_browsing_data(shell::Shell& shell) {
    for (const std::string& label : shell.window_labels()) {
        if (Status cleared = shell.clear_browsing_data(label); !cleared) {
            return fail("Failed to clear browsing data: " + cleared.error());
        }
    }
    return {};
}

}  // namespace mv::windows
