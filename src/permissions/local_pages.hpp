#pragma once
// The local pages (setup, settings, load error), embedded at build time.
// (Contract shared with the shell; the application context fills it in.)
#include <optional>
#include <string>
#include <string_view>

namespace mv::permissions {

struct LocalPage {
    std::string mime_type;  // "text/html", "text/javascript", "text/css"
    std::string content;    // decompressed bytes
};

// Finds "/setup.html" and the like; nothing for an unknown path.
std::optional<LocalPage> lookup_local_page(std::string_view path);

}  // namespace mv::permissions
