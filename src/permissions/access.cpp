#include "permissions/access.hpp"

#include "permissions/authority.hpp"

namespace mv::permissions {

Status check_command_access(const PermissionAuthority& authority, std::string_view key,
                            const Caller& caller) {
    return authority.allows(key, caller);
}

}  // namespace mv::permissions
