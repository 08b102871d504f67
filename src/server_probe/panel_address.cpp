#include "server_probe/panel_address.hpp"

#include "server_probe/restricted_ports.hpp"
#include "support/unicode.hpp"
#include "support/url.hpp"

namespace mv::probe {

namespace {

constexpr const char* kRequired = "Server URL is required";
constexpr const char* kInvalid = "Invalid server URL";
constexpr const char* kWrongScheme = "URL must use http or https";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// True when the text begins with a scheme name followed by "://". A host
// followed by a port ("panel.example:8443") never does: a port is digits.
bool starts_with_scheme(std::string_view text) {
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(text[0])) return false;
    for (char c : text.substr(1, colon - 1)) {
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Why the web view would not load pages from a parsed address.
std::optional<std::string> unloadable_reason(const url::Url& url) {
    if (url.scheme != "http" && url.scheme != "https") return std::string(kWrongScheme);
    // The port is checked only when the parsed URL carries one.
    if (url.port && is_restricted_port(*url.port)) {
        const std::string port = std::to_string(*url.port);
        return "Port " + port + " cannot be used: the client will not load pages from it, as browsers will not. "
               "Serve the panel on another port, such as 443 or 8443, and use that address.";
    }
    return std::nullopt;
}

}  // namespace

Result<PanelAddress> normalize_panel_address(std::string_view text) {
    std::string_view trimmed = unicode::trim(text);
    if (trimmed.empty()) return fail(kRequired);
    if (trimmed.find_first_of("\r\n") != std::string_view::npos) return fail(kInvalid);

    std::string candidate;
    if (starts_with_ignoring_case(trimmed, "http://") ||
        starts_with_ignoring_case(trimmed, "https://")) {
        candidate = trimmed;
    } else if (starts_with_scheme(trimmed)) {
        // "ftp://panel.example" names another scheme; it is not a host "ftp".
        return fail(kWrongScheme);
    } else {
        candidate = "https://" + std::string(trimmed);
    }

    auto url = url::parse(candidate);
    if (!url) return fail(kInvalid);
    if (auto reason = unloadable_reason(*url)) return fail(std::move(*reason));

    PanelAddress address;
    address.normalized = url->scheme + "://" + url->host.value_or("");
    if (url->port) address.normalized += ":" + std::to_string(*url->port);
    address.request_url = address.normalized + "/api/hv/server-info";
    return address;
}

std::optional<std::string> unloadable_address_reason(std::string_view address) {
    auto url = url::parse(address);
    // Text that does not parse gives nothing, not a reason.
    if (!url) return std::nullopt;
    return unloadable_reason(*url);
}

}  // namespace mv::probe
