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

}  // namespace

Result<Capability> panel_operator_capability(std::string_view server_url) {
    while (server_url.ends_with('/')) server_url.remove_suffix(1);
    auto url = url::parse(server_url);
    if (!url) return fail(kInvalid);
    auto origin = url->origin();
    if (!origin) return fail(kInvalid);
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
    if (auto status = authority.register_capability(*capability); !status) {
        // The permission list is fixed data checked at build time, and every
        // origin escapes into a valid pattern: this cannot happen.
        std::fprintf(stderr, "[permissions] panel-operator: %s\n", status.error().c_str());
        std::abort();
    }
    return {};
}

}  // namespace mv::permissions
