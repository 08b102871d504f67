#pragma once
// The run-time capability "panel-operator": opens the native commands and our
// shell's commands to the pages of the configured panel's origin in the
// windows "main", "settings" and "session-*". The grants of each origin are
// held together: when the panel changes, those of the earlier origins are
// withdrawn, since an origin that is no longer the panel has no rights.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Withdraws the grants of every origin granted above except the origin of
// keep_url (all of them without keep_url). Returns the serialised origins
// withdrawn ("http://127.0.0.1:8080"), in the order they were first granted.
std::vector<std::string> withdraw_panel_grants(PermissionAuthority& authority,
                                               std::optional<std::string_view> keep_url);

// The serialised origin granted last by grant_panel_capability and still in
// force: the configured panel's; nothing while none is granted.
std::optional<std::string> granted_panel_origin(const PermissionAuthority& authority);

}  // namespace mv::permissions
