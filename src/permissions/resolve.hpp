#pragma once
// Resolving a capability against the permission manifests into the grants it
// adds to the command permission table.
#include <string>
#include <utility>
#include <vector>

#include "permissions/capability.hpp"
#include "permissions/command_permission_table.hpp"
#include "permissions/manifest.hpp"
#include "support/result.hpp"

namespace mv::permissions {

struct ResolvedGrants {
    // (command key, grant) in the order they are to be appended.
    std::vector<std::pair<std::string, CommandGrant>> allowed;
    std::vector<std::pair<std::string, CommandGrant>> denied;
};

// Each permission reference in order: a bare identifier names a permission of
// the application's manifest, "<manifest>:<identifier>" one of another
// manifest (split at the last ":"), and "<manifest>:default" that manifest's
// default set, whose members are resolved in turn. Every command a permission
// allows gets one local grant when the capability is local, then one remote
// grant per URL pattern, each with the capability's label globs. Nothing is
// merged: a command allowed twice gets its grants twice.
// Fails for an unknown or malformed reference and for a URL pattern that
// does not compile.
Result<ResolvedGrants> resolve_capability(const PermissionManifests& manifests,
                                          const Capability& capability);

// Appends resolved grants to a table; nothing in it is replaced or removed.
void append_grants(CommandPermissionTable& table, ResolvedGrants grants);

}  // namespace mv::permissions
