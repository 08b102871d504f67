#pragma once
// A named grant of permissions to pages: which pages (the local ones, remote
// URL patterns), in which windows or webviews (label globs).
#include <optional>
#include <string>
#include <vector>

namespace mv::permissions {

namespace data {
struct CapabilityRecord;
}

struct Capability {
    std::string identifier;
    std::string description;
    bool local = false;  // also covers the application's own local pages
    std::vector<std::string> windows;      // label globs
    std::vector<std::string> webviews;     // label globs
    std::vector<std::string> remote_urls;  // URL patterns (see support/url_pattern.hpp)
    std::vector<std::string> permissions;  // "allow-get-config", "core:window:allow-close", ...
    std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

// A capability as the build's record of it has it ("{origin}" left as is).
Capability capability_from_record(const data::CapabilityRecord& record);

// The static capability that opens every command to the local pages.
Capability default_capability();

}  // namespace mv::permissions
