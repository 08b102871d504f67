#pragma once
// The commands that page script may call by name: the one table of them.
// The native commands are listed here, the shell's own where the shell
// runs them. The name lookup is made from the native list; the routes, the
// permission manifests, the bridge script, and the commands the shell and
// the bridge name, are checked against the table by tests.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "shell/shell_command_names.hpp"

namespace mv {

// The shell's own commands, under "plugin:" keys.
using shell::is_shell_command;
using shell::kShellCommandNames;

// The native commands, each routed to the component that implements it.
inline constexpr std::array<std::string_view, 41> kCommandNames = {
    "get_config",
    "get_server_url",
    "set_tls_strict",
    "set_ui_lang",
    "get_client_info",
    "get_system_locale",
    "open_session",
    "open_settings",
    "close_current_window",
    "set_server_url",
    "sign_out",
    "reset_client",
    "probe_server_url",
    "discover_servers",
    "desktop_pick_files",
    "desktop_open_file",
    "desktop_open_paths",
    "desktop_pick_folder",
    "desktop_list_directory",
    "desktop_walk_paths",
    "desktop_read_file_chunk",
    "desktop_release_file_handles",
    "desktop_mkdir_p",
    "desktop_save_download",
    "desktop_download_begin",
    "desktop_download_write",
    "desktop_download_finish",
    "desktop_download_abort",
    "desktop_clipboard_sync",
    "desktop_clipboard_sync_paths",
    "desktop_clipboard_clear",
    "desktop_clipboard_format_names",
    "desktop_clipboard_format_data",
    "desktop_clipboard_file_contents",
    "desktop_clipboard_receive_begin",
    "desktop_clipboard_receive_write",
    "desktop_clipboard_receive_commit",
    "desktop_clipboard_receive_abort",
    "desktop_clipboard_lbutton_down",
    "desktop_clipboard_prepare_ole_drag",
    "desktop_clipboard_start_drag",
};

// Whether name is one of kCommandNames, for checks at build time.
constexpr bool is_command(std::string_view name) {
    return std::ranges::find(kCommandNames, name) != kCommandNames.end();
}

// The command a name calls, compared byte for byte (no trimming, no case
// folding): the entry of kCommandNames it equals, or nothing. One index by
// the length, then at most five comparisons; no hashing, no allocation.
std::optional<std::string_view> find_command(std::string_view name);

}  // namespace mv
