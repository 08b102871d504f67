#pragma once
// Proxy settings of the probe, taken from the environment variables
// ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY (each also in lower case).
// They are read once, at start, through the platform's locked environment
// access: the HTTP library must never read the environment itself from a
// worker thread while another thread may change it.
#include <string>
#include <string_view>

namespace mv::probe {

struct ProxySettings {
    std::string all;       // ALL_PROXY
    std::string http;      // HTTP_PROXY
    std::string https;     // HTTPS_PROXY
    std::string no_proxy;  // NO_PROXY, in the HTTP library's syntax
};

// Reads the variables now. The upper-case name wins over the lower-case one;
// an empty value counts as absent.
ProxySettings read_proxy_settings();

// Reads the variables once; the start routine calls it before any probe.
// Later calls (and a probe before any call) keep the first reading.
void capture_proxy_settings();
const ProxySettings& captured_proxy_settings();

// The proxy for a URL scheme ("http" or "https"), or "" for a direct
// connection. NO_PROXY is applied by the HTTP library per host.
std::string proxy_for_scheme(const ProxySettings& settings, std::string_view scheme);

}  // namespace mv::probe
