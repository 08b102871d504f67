#pragma once
// Normalisation of a panel address as typed, discovered or configured.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace mv::probe {

struct PanelAddress {
    std::string normalized;   // "https://panel.example:8443"
    std::string request_url;  // normalized + "/api/hv/server-info"
};

// Fails with "Server URL is required" or "Invalid server URL" (or
// "URL must use http or https").
Result<PanelAddress> normalize_panel_address(std::string_view text);

}  // namespace mv::probe
