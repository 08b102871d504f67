#include "lib/window_sweeps.hpp"

#include <algorithm>
#include <string>

#include "lib/window_specs.hpp"
#include "support/url.hpp"

namespace mv::windows {

void close_session_windows(shell::Shell& shell) {
    for (const std::string& label : shell.window_labels()) {
        if (!label.starts_with(kSessionLabelPrefix)) continue;
        if (shell.has_window(label)) (void)shell.close(label);
    }
}

void close_session_windows_at(shell::Shell& shell, std::vector<std::string> origins) {
    if (origins.empty()) return;
    // A page's address is known on the UI thread only.
    auto sweep = [&shell, origins = std::move(origins)] {
        for (const std::string& label : shell.window_labels()) {
            if (!label.starts_with(kSessionLabelPrefix)) continue;
            auto page = shell.page_url(label);
            if (!page) continue;
            auto parsed = url::parse(*page);
            if (!parsed) continue;
            auto origin = parsed->origin();
            if (origin && std::ranges::find(origins, origin->serialize()) != origins.end()) {
                (void)shell.close(label);
            }
        }
    };
    if (shell.on_ui_thread()) {
        sweep();
    } else {
        (void)shell.post(std::move(sweep));
    }
}

Status clear_browsing_data(shell::Shell& shell) {
    if (Status cleared = shell.clear_browsing_data(); !cleared) {
        return fail("Failed to clear browsing data: " + cleared.error());
    }
    return {};
}

}  // namespace mv::windows
