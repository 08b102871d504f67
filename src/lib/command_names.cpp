// Finding a command by name: a switch on the byte length, then exact
// comparisons with the names of that length.
#include "lib/command_names.hpp"

#include <initializer_list>

namespace mv {
namespace {

// Returns the candidate, not name, so the view points at a string literal and outlives the
// caller's text.
std::optional<std::string_view> match(std::string_view name,
                                      std::initializer_list<std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        if (name == candidate) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> find_command(std::string_view name) {
    // Each case must list only names of exactly that byte length, or they can never be found;
    // "sign_out" has 8 bytes, so it sits under case 8. A new command goes under its own length.
    // The switch keeps each lookup to at most five exact, case-sensitive comparisons.
    switch (name.size()) {
    case 8:
        return match(name, {"sign_out"});
    case 10:
        return match(name, {"get_config"});
    case 11:
        return match(name, {"set_ui_lang"});
    case 12:
        return match(name, {"open_session",
                            "reset_client"});
    case 13:
        return match(name, {"open_settings"});
    case 14:
        return match(name, {"get_server_url",
                            "set_tls_strict",
                            "set_server_url"});
    case 15:
        return match(name, {"get_client_info",
                            "desktop_mkdir_p"});
    case 16:
        return match(name, {"probe_server_url",
                            "discover_servers"});
    case 17:
        return match(name, {"get_system_locale",
                            "desktop_open_file"});
    case 18:
        return match(name, {"desktop_pick_files",
                            "desktop_open_paths",
                            "desktop_walk_paths"});
    case 19:
        return match(name, {"desktop_pick_folder"});
    case 20:
        return match(name, {"close_current_window"});
    case 21:
        return match(name, {"desktop_save_download"});
    case 22:
        // Five names share 22 bytes, such as "desktop_download_begin" (8 + 9 + 5 bytes).
        return match(name, {"desktop_list_directory",
                            "desktop_download_begin",
                            "desktop_download_write",
                            "desktop_download_abort",
                            "desktop_clipboard_sync"});
    case 23:
        return match(name, {"desktop_read_file_chunk",
                            "desktop_download_finish",
                            "desktop_clipboard_clear"});
    case 28:
        return match(name, {"desktop_release_file_handles",
                            "desktop_clipboard_sync_paths",
                            "desktop_clipboard_start_drag"});
    case 29:
        return match(name, {"desktop_clipboard_format_data"});
    case 30:
        return match(name, {"desktop_clipboard_format_names",
                            "desktop_clipboard_lbutton_down"});
    case 31:
        return match(name, {"desktop_clipboard_file_contents",
                            "desktop_clipboard_receive_begin",
                            "desktop_clipboard_receive_write",
                            "desktop_clipboard_receive_abort"});
    case 32:
        return match(name, {"desktop_clipboard_receive_commit"});
    case 34:
        return match(name, {"desktop_clipboard_prepare_ole_drag"});
    // Lengths without a case (below 8, 9, 24 to 27, 33, above 34), the empty name among them, are
    // unknown at once.
    default:
        return std::nullopt;
    }
}

}  // namespace mv
