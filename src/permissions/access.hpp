#pragma once
// The access check every page call passes before it reaches a command.
// (Contract shared with the shell; the permission tables fill it in.)
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/url.hpp"

namespace mv::permissions {

// Who is calling: the window and webview labels, and the page's origin class.
struct Caller {
    std::string window_label;
    std::string webview_label;
    bool local_page = false;  // a page of our own scheme
    std::string url;          // the webview's committed URL (remote pages)
};

// A caller with its address read once, for the checks of every call one
// document makes: reading an address is the larger part of a check.
struct PreparedCaller {
    Caller caller;
    std::optional<url::Url> remote_url;  // the remote page's address, read
};
PreparedCaller prepare_caller(Caller caller);

class PermissionAuthority;

// The refusal of a call: "Command {key} not allowed by ACL".
inline std::string not_allowed(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// Tests a command key ("get_config", or "plugin:<plugin>|<command>" for the
// shell's own commands) against the resolved table. Refusal:
// "Command {key} not allowed by ACL".
Status check_command_access(const PermissionAuthority& authority, std::string_view key,
                            const Caller& caller);
Status check_command_access(const PermissionAuthority& authority, std::string_view key,
                            const PreparedCaller& caller);

}  // namespace mv::permissions
