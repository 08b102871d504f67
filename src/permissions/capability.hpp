#pragma once
// A named grant of permissions to pages: which pages (the local ones, remote
// URL patterns), in which windows or webviews (label globs).
#include <optional>
#include <string>
#include <vector>

namespace mv::permissions {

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

// The static capability that opens every command to the local pages.
Capability default_capability();

}  // namespace mv::permissions
