#pragma once
// The holder of the permission manifests and the command permission table,
// behind one mutex: every page call is checked under it, and run-time grants
// are appended and withdrawn under it, so a call sees a grant whole or not at
// all.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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

    // The same, with the grants held under a name: they stay until
    // withdraw(holder). Registering again under a name adds again. An empty
    // name is refused.
    Status register_capability(const Capability& capability, std::string_view holder);

    // Removes every grant held under the name. A check that starts after the
    // call has returned no longer finds them. False when the name held none.
    bool withdraw(std::string_view holder);

    // The names whose grants are in force, in the order first registered.
    std::vector<std::string> holders() const;

    // The allowed grants that match the call, or the refusal
    // "Command {key} not allowed by ACL". A matching denied grant refuses.
    Result<std::vector<CommandGrant>> matching_grants(std::string_view key,
                                                      const Caller& caller) const;
    // The same judgement without the grants: nothing is copied for a call.
    Status allows(std::string_view key, const Caller& caller) const;
    // The same for a caller whose address was read before.
    Status allows(std::string_view key, const PreparedCaller& caller) const;

    const PermissionManifests& manifests() const { return manifests_; }
    // A copy of the table as it stands.
    CommandPermissionTable table() const;

private:
    const PermissionManifests manifests_;  // never changes, read without the lock
    // holder empty: for the life of the process.
    Status append(const Capability& capability, std::string_view holder);
    // Hands visit each allowed grant that matches the call until it answers
    // false; fails as matching_grants does. The local pages without an
    // application manifest pass unchecked, with no grant.
    template <typename Visit>
    Status walk_matching_grants(std::string_view key, const PreparedCaller& caller, Visit&& visit) const;

    // A holder's name and the id its grants carry in the table.
    using Holder = std::pair<std::string, std::uint64_t>;

    mutable std::mutex mutex_;
    CommandPermissionTable table_;
    std::vector<Holder> holders_;  // those with grants in force
    std::uint64_t last_holder_id_ = 0;
};

// The authority of a new application context: the built-in manifests and the
// table of the static capability "default". A capability that does not
// resolve is a broken build: it ends the process with a message.
std::shared_ptr<PermissionAuthority> make_builtin_authority();

}  // namespace mv::permissions
