/*
 * Builds the window descriptions handed to the shell. A common base sets the label, address, size
 * limits, clipboard access, throttling and developer tools, and each kind of window then adjusts
 * it. Main and session windows also get the desktop script in their main frame. The settings
 * window gets no script and has file dropping turned off.
 */
#include "lib/window_specs.hpp"

#include <utility>

#include "lib/desktop_script.hpp"
#include "lib/page_addresses.hpp"

namespace mv::windows {
namespace {

// Developer tools stay available in every window, as the shell's default.
shell::WindowSpec base_spec(std::string label, std::string url, std::string title, int width,
                            int height, int min_width, int min_height) {
    shell::WindowSpec spec;
    spec.label = std::move(label);
    spec.url = std::move(url);
    spec.title = std::move(title);
    spec.width = width;
    spec.height = height;
    spec.min_width = min_width;
    spec.min_height = min_height;
    spec.clipboard_access = true;
    spec.background_throttling = false;
    spec.devtools = true;
    return spec;
}

}  // namespace

shell::WindowSpec& with_desktop_webview_defaults(shell::WindowSpec& spec) {
    // The script is appended, so calling this twice on one spec injects it twice.
    spec.init_scripts.push_back(
        shell::InitScript{std::string(desktop_script()), /*main_frame_only=*/true});
    // These repeat the base flags, so a spec not made by base_spec gets them too.
    spec.background_throttling = false;
    spec.clipboard_access = true;
    return spec;
}

shell::WindowSpec main_window_spec(std::string url) {
    auto spec = base_spec(std::string(kMainLabel), std::move(url), "Halvorsync Mirovane", 1280,
                          800, 900, 600);
    spec.center = true;
    return with_desktop_webview_defaults(spec);
}

shell::WindowSpec settings_window_spec(std::string url) {
    auto spec =
        base_spec(std::string(kSettingsLabel), std::move(url), "Settings", 520, 680, 400, 500);
    spec.file_drop_handler = false;
    return spec;
}

shell::WindowSpec session_window_spec(std::string_view device_id, std::string url,
                                      std::string_view name) {
    // The label is the prefix plus the device id, which is the same label open_session looks up to
    // focus an open session window instead of building another.
    auto spec = base_spec(std::string(kSessionLabelPrefix) + std::string(device_id),
                          std::move(url), session_window_title(name), 1280, 800, 900, 600);
    return with_desktop_webview_defaults(spec);
}

}  // namespace mv::windows
