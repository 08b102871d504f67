#pragma once
// The data that the build makes from permissions/ and pages/ (see
// generate_context.py): records of plain views into static storage, turned
// into the richer types of this component by the code that reads them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/app_identity.hpp"

namespace mv::permissions::data {

// A list of views as strings of their own.
inline std::vector<std::string> to_strings(std::span<const std::string_view> views) {
    return {views.begin(), views.end()};
}

struct AppManifestRecord {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view frontend_dist;
    std::span<const std::string_view> bundle_icons;
    std::span<const std::string_view> capabilities;
    std::string_view package_display_name;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};
extern const AppManifestRecord kAppManifest;

// One permission of one manifest; it allows or denies one command.
struct PermissionRecord {
    std::string_view manifest;
    std::string_view identifier;
    std::string_view allowed;  // a command name, or empty
    std::string_view denied;   // a command name, or empty
};
// One member of a manifest's default set, in the set's order.
struct SetMemberRecord {
    std::string_view manifest;
    std::string_view member;
};

extern const std::span<const std::string_view> kManifestKeys;
extern const std::span<const std::string_view> kManifestsWithDefaultSet;
extern const std::span<const PermissionRecord> kPermissions;  // by manifest, then identifier
extern const std::span<const SetMemberRecord> kDefaultSetMembers;

struct CapabilityRecord {
    std::string_view identifier;
    std::string_view description;
    bool local;
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
    std::span<const std::string_view> remote_urls;  // "{origin}" stands for a granted origin
    std::span<const std::string_view> permissions;
};
extern const CapabilityRecord& kDefaultCapability;
extern const CapabilityRecord& kPanelOperatorCapability;

struct PageRecord {
    std::string_view path;
    std::span<const unsigned char> brotli;
};
extern const std::span<const PageRecord> kLocalPages;
extern const std::span<const std::string_view> kScriptHashes;

extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;
extern const std::span<const unsigned char> kWindowIconRgba;

}  // namespace mv::permissions::data
