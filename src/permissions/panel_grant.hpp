#pragma once
// The run-time capability "panel-operator": opens the native commands and our
// shell's commands to the pages of the configured panel's origin in the
// windows "main", "settings" and "session-*". Grants only add, for the life
// of the process.
#include <string_view>

#include "permissions/authority.hpp"
#include "permissions/capability.hpp"
#include "support/result.hpp"

namespace mv::permissions {

// The capability for a panel address: trailing "/" removed, the rest parsed
// as an absolute URL; its remote URL patterns are the origin and the origin
// followed by "/*". Fails with "Invalid server URL" when the address does not
// parse or its origin is opaque (file URLs, schemes that are not special).
Result<Capability> panel_operator_capability(std::string_view server_url);

// Builds that capability and registers it with the authority. Fails with
// "Invalid server URL", registering nothing.
Status grant_panel_capability(PermissionAuthority& authority, std::string_view server_url);

}  // namespace mv::permissions
