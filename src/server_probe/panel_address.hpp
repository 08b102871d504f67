#pragma once
// Normalisation of a panel address as typed, discovered or configured.
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv::probe {

struct PanelAddress {
    std::string normalized;   // "https://panel.example:8443"
    std::string request_url;  // normalized + "/api/hv/server-info"
};

// Fails with "Server URL is required" or "Invalid server URL" (or
// "URL must use http or https", or the words for a port the web view will
// not load pages from, which name the port).
Result<PanelAddress> normalize_panel_address(std::string_view text);

// Why no page can be loaded from an address saved as it is (a hand-edited
// configuration): it does not use http or https, or its port is one the web
// view refuses. Nothing when pages can be
// loaded from it, or when it does not parse as a URL at all.
std::optional<std::string> unloadable_address_reason(std::string_view address);

}  // namespace mv::probe
