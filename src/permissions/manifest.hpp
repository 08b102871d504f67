#pragma once
// Permission manifests: what each plugin of the shell, and the application
// itself, lets a capability grant.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::permissions {

// The key under which the application's own manifest is kept (reserved: no
// plugin is called so).
inline constexpr std::string_view kAppManifestKey = "__app__";

struct PermissionSet {
    std::string identifier;  // "default"
    std::string description;
    // References resolved in order: a bare identifier names a permission of
    // the same manifest; "core:event:default" names another manifest's set.
    std::vector<std::string> members;
};

struct CommandPermission {
    std::string identifier;               // "allow-get-config"
    std::vector<std::string> allowed;     // one command for "allow-", none for "deny-"
    std::vector<std::string> denied;      // one command for "deny-", none for "allow-"
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;  // absent in the application's
    std::map<std::string, CommandPermission, std::less<>> permissions;  // by identifier
    std::map<std::string, PermissionSet, std::less<>> permission_sets;  // none here
};

using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// The manifests built into the program: the application's own and those of
// our shell's plugins ("core", "core:event", "core:window", "core:webview",
// "shell").
PermissionManifests builtin_manifests();

// The key a page calls a command under: the bare name for the application's
// commands, "plugin:<plugin>|<command>" for the shell's, the plugin being the
// manifest key without "core:" ("core:window" + "close" -> "plugin:window|close").
std::string command_key(std::string_view manifest_key, std::string_view command);

}  // namespace mv::permissions
