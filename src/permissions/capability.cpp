/*
 * Copies the build's static capability records into owned Capability values, turning each string
 * view into a string.
 */
#include "permissions/capability.hpp"

#include "permissions/generated_data.hpp"

namespace mv::permissions {

Capability capability_from_record(const data::CapabilityRecord& record) {
    Capability capability;
    capability.identifier = record.identifier;
    capability.description = record.description;
    capability.local = record.local;
    capability.windows = data::to_strings(record.windows);
    capability.webviews = data::to_strings(record.webviews);
    capability.remote_urls = data::to_strings(record.remote_urls);
    capability.permissions = data::to_strings(record.permissions);
    // platforms is left absent, which means every platform.
    return capability;
}

// Each call builds a new copy from kDefaultCapability.
Capability default_capability() { return capability_from_record(data::kDefaultCapability); }

}  // namespace mv::permissions
