#include "permissions/panel_grant.hpp"

#include <cstdio>
#include <cstdlib>

#include "permissions/generated_data.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"

namespace mv::permissions {

namespace {

constexpr const char* kInvalid = "Invalid server URL";
constexpr std::string_view kOriginPlaceholder = "{origin}";
// The grants of each origin are held under this prefix and the origin's
// serialisation, so that they can be withdrawn together.
constexpr std::string_view kHolderPrefix = "panel-operator ";

Result<url::Origin> panel_origin(std::string_view server_url) {
    while (server_url.ends_with('/')) server_url.remove_suffix(1);
    auto url = url::parse(server_url);
    if (!url) return fail(kInvalid);
    auto origin = url->origin();
    if (!origin) return fail(kInvalid);
    return std::move(*origin);
}

}  // namespace

Result<Capability> panel_operator_capability(std::string_view server_url) {
    auto origin = panel_origin(server_url);
    if (!origin) return std::unexpected(origin.error());
    std::string origin_pattern = url::origin_pattern_text(*origin);

    Capability capability = capability_from_record(data::kPanelOperatorCapability);
    for (std::string& text : capability.remote_urls) {
        if (auto at = text.find(kOriginPlaceholder); at != std::string::npos) {
            text.replace(at, kOriginPlaceholder.size(), origin_pattern);
        }
    }
    return capability;
}

Status grant_panel_capability(PermissionAuthority& authority, std::string_view server_url) {
    auto capability = panel_operator_capability(server_url);
    if (!capability) return std::unexpected(capability.error());
    const std::string holder = std::string(kHolderPrefix) + panel_origin(server_url)->serialize();
    if (auto status = authority.register_capability(*capability, holder); !status) {
        // The permission list is fixed data checked at build time, and every
        // origin escapes into a valid pattern: this cannot happen.
        std::fprintf(stderr, "[permissions] panel-operator: %s\n", status.error().c_str());
        std::abort();
    }
    return {};
}

std::vector<std::string> withdraw_panel_grants(PermissionAuthority& authority,
                                               std::optional<std::string_view> keep_url) {
    std::optional<std::string> kept;
    if (keep_url) {
        if (auto origin = panel_origin(*keep_url)) kept = origin->serialize();
    }
    std::vector<std::string> withdrawn;
    for (const std::string& holder : authority.holders()) {
        if (!holder.starts_with(kHolderPrefix)) continue;
        std::string origin = holder.substr(kHolderPrefix.size());
        if (origin == kept) continue;
        if (authority.withdraw(holder)) withdrawn.push_back(std::move(origin));
    }
    return withdrawn;
}

std::optional<std::string> granted_panel_origin(const PermissionAuthority& authority) {
    std::optional<std::string> origin;
    for (const std::string& holder : authority.holders()) {
        if (holder.starts_with(kHolderPrefix)) origin = holder.substr(kHolderPrefix.size());
    }
    return origin;
}

}  // namespace mv::permissions
