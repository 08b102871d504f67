#pragma once
// The access check every page call passes before it reaches a command.
// (Contract shared with the shell; the permission tables fill it in.)
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv::permissions {

// Who is calling: the window and webview labels, and the page's origin class.
struct Caller {
    std::string window_label;
    std::string webview_label;
    bool local_page = false;  // a page of our own scheme
    std::string url;          // the webview's committed URL (remote pages)
};

class PermissionAuthority;

// The refusal of a call: "Command {key} not allowed by ACL".
inline std::string not_allowed(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// Tests a command key ("get_config", or "plugin:<plugin>|<command>" for the
// shell's own commands) against the resolved table. Refusal:
// "Command {key} not allowed by ACL".
Status check_command_access(const PermissionAuthority& authority, std::string_view key,
                            const Caller& caller);

}  // namespace mv::permissions
