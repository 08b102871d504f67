#pragma once
// The holder of the permission manifests and the command permission table,
// behind one mutex: every page call is checked under it, and run-time grants
// are appended under it, so a call sees a grant whole or not at all.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "permissions/access.hpp"
#include "permissions/capability.hpp"
#include "permissions/command_permission_table.hpp"
#include "permissions/manifest.hpp"
#include "support/result.hpp"

namespace mv::permissions {

class PermissionAuthority {
public:
    PermissionAuthority(PermissionManifests manifests, CommandPermissionTable table);

    // Resolves a capability against the manifests and appends its grants.
    // Nothing already in the table is replaced, removed or de-duplicated; a
    // capability registered before is accepted again and adds again. Fails,
    // adding nothing, when the capability does not resolve.
    Status register_capability(const Capability& capability);

    // The allowed grants that match the call, or the refusal
    // "Command {key} not allowed by ACL". A matching denied grant refuses.
    Result<std::vector<CommandGrant>> matching_grants(std::string_view key,
                                                      const Caller& caller) const;

    const PermissionManifests& manifests() const { return manifests_; }
    // A copy of the table as it stands.
    CommandPermissionTable table() const;

private:
    const PermissionManifests manifests_;  // never changes, read without the lock
    mutable std::mutex mutex_;
    CommandPermissionTable table_;
};

// The authority of a new application context: the built-in manifests and the
// table of the static capability "default". A capability that does not
// resolve is a broken build: it ends the process with a message.
std::shared_ptr<PermissionAuthority> make_builtin_authority();

}  // namespace mv::permissions
