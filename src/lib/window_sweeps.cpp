#include "lib/window_sweeps.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "lib/window_specs.hpp"
#include "shell/error_page.hpp"
#include "shell/page_origin.hpp"

namespace mv::windows {

void close_session_windows(shell::Shell& shell) {
    for (const std::string& label : shell.window_labels()) {
        if (!label.starts_with(kSessionLabelPrefix)) continue;
        if (shell.has_window(label)) (void)shell.close(label);
    }
}

namespace {

// The panel origin a page belongs to: its own, or for the error page the
// origin of the address it could not show.
std::optional<std::string> panel_origin_of(shell::Shell& shell, const std::string& page) {
    const std::string error_page = shell.local_page_url("error.html");
    if (!shell::is_error_page(page, error_page)) return shell::page_origin(page);
    const std::optional<std::string> failing = shell::error_page_failing_url(page, error_page);
    if (!failing) return std::nullopt;
    return shell::page_origin(*failing);
}

}  // namespace

void close_earlier_session_windows(shell::Shell& shell, std::string panel_url) {
    const std::optional<std::string> kept = shell::page_origin(panel_url);
    // A page's address is known on the UI thread only.
    auto sweep = [&shell, kept] {
        for (const std::string& label : shell.window_labels()) {
            if (!label.starts_with(kSessionLabelPrefix)) continue;
            auto page = shell.page_url(label);
            if (!page) continue;
            // Whatever it shows (the earlier panel, the error page, the
            // settings page), a session window not at the saved panel was
            // opened for an earlier one.
            if (kept && panel_origin_of(shell, *page) == kept) continue;
            (void)shell.close(label);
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
