#pragma once
// The commands whose written bytes cross the bridge as bytes: shared by both
// sides of the bridge and, having no GLib in it, by the tests that check it
// against the table of command names.
#include <array>
#include <string_view>

namespace mv::shell::gtk {

// The commands whose "dataBase64" argument the bridge script takes out of
// the arguments, so that it crosses as bytes, and that the client hands
// those bytes to as they are.
inline constexpr std::array<std::string_view, 2> kByteWriteCommands = {"desktop_download_write",
                                                                       "desktop_clipboard_receive_write"};

constexpr bool takes_write_bytes(std::string_view command) {
    for (std::string_view name : kByteWriteCommands) {
        if (name == command) return true;
    }
    return false;
}

}  // namespace mv::shell::gtk
