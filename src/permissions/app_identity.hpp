#pragma once
// Who the application is: identity and package description, fixed when the
// program is built from permissions/app.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace mv::permissions {

// "com.halvorsync.mirovane": names the configuration and data folders.
extern const std::string_view kAppIdentifier;
extern const std::string_view kProductName;  // "Halvorsync Mirovane"
extern const std::string_view kAppVersion;   // "0.1.0"

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // after "-", empty when none
    std::string build;        // after "+", empty when none

    bool operator==(const SemanticVersion&) const = default;

    // "MAJOR.MINOR.PATCH[-pre][+build]", numbers without leading zeros.
    static Result<SemanticVersion> parse(std::string_view text);
};

// The settings the application gives the shell; the rest are the shell's
// defaults.
struct AppManifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;  // the folder of the local pages
    std::vector<std::string> bundle_icons;  // for packaging; never read at run time
    std::vector<std::string> capabilities;  // by name: "default"
    std::optional<std::string> content_security_policy;  // none
    bool global_api = true;  // the bridge scripts go into every page
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

AppManifest app_manifest();
PackageInfo package_info();

}  // namespace mv::permissions
