#include "permissions/capability.hpp"

#include "permissions/generated_data.hpp"

namespace mv::permissions {

namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> views) {
    return {views.begin(), views.end()};
}

}  // namespace

Capability default_capability() {
    const auto& record = data::kDefaultCapability;
    Capability capability;
    capability.identifier = record.identifier;
    capability.description = record.description;
    capability.local = record.local;
    capability.windows = to_strings(record.windows);
    capability.webviews = to_strings(record.webviews);
    capability.remote_urls = to_strings(record.remote_urls);
    capability.permissions = to_strings(record.permissions);
    return capability;
}

}  // namespace mv::permissions
