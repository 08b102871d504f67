#pragma once
// The resolved permissions that every page call is tested against.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/url_pattern.hpp"

namespace mv::permissions {

// Where a grant applies: the application's local pages, or the remote pages
// that one URL pattern matches. Copies of a grant share the compiled pattern.
struct GrantContext {
    std::shared_ptr<const url::UrlPattern> remote;  // null: local pages

    bool is_local() const { return remote == nullptr; }
};

struct CommandGrant {
    GrantContext context;
    std::vector<LabelGlob> windows;
    std::vector<LabelGlob> webviews;
    std::optional<std::uint64_t> scope_id;
    // Who may withdraw the grant (see PermissionAuthority::withdraw); 0: it
    // holds for the life of the process.
    std::uint64_t holder = 0;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandPermissionTable {
    GrantMap allowed;  // command key -> grants in the order they were added
    GrantMap denied;
    // Set because the application declares its own manifest: calls of native
    // commands from the local pages are tested too.
    bool has_app_manifest = true;
};

}  // namespace mv::permissions
