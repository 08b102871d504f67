/*
 * Prepares a caller by parsing its URL once, then forwards access checks to the authority for
 * either form of caller.
 */
#include "permissions/access.hpp"

#include <utility>

#include "permissions/authority.hpp"

namespace mv::permissions {

PreparedCaller prepare_caller(Caller caller) {
    PreparedCaller prepared{std::move(caller), std::nullopt};
    // Local grants never look at an address, so only a remote caller's URL is parsed; an
    // unparsable URL leaves remote_url empty, and no remote grant matches it.
    if (!prepared.caller.local_page) {
        if (auto parsed = url::parse(prepared.caller.url)) prepared.remote_url = std::move(*parsed);
    }
    return prepared;
}

Status check_command_access(const PermissionAuthority& authority, std::string_view key,
                            const Caller& caller) {
    return authority.allows(key, caller);
}

Status check_command_access(const PermissionAuthority& authority, std::string_view key,
                            const PreparedCaller& caller) {
    return authority.allows(key, caller);
}

}  // namespace mv::permissions
