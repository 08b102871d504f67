/*
 * Reads the proxy variables into a ProxySettings and keeps one shared copy, filled once behind a
 * once flag. proxy_for_scheme then picks the scheme's own proxy or falls back to ALL_PROXY.
 */
#include "server_probe/proxy_settings.hpp"

#include <mutex>
#include <optional>

#include "platform/environment.hpp"

namespace mv::probe {

namespace {

std::string first_present(std::string_view upper, std::string_view lower) {
    // Upper case is tried first, so HTTP_PROXY=a with http_proxy=b gives a, while an empty
    // HTTP_PROXY falls through to b.
    for (std::string_view name : {upper, lower}) {
        std::optional<std::string> value = platform::env_get(name);
        if (value && !value->empty()) return *value;
    }
    return {};
}

std::once_flag capture_once;
ProxySettings captured;

}  // namespace

ProxySettings read_proxy_settings() {
    ProxySettings settings;
    settings.all = first_present("ALL_PROXY", "all_proxy");
    settings.http = first_present("HTTP_PROXY", "http_proxy");
    settings.https = first_present("HTTPS_PROXY", "https_proxy");
    settings.no_proxy = first_present("NO_PROXY", "no_proxy");
    return settings;
}

void capture_proxy_settings() {
    // call_once makes other first callers wait until the reading ends, so none sees a half-filled
    // copy.
    std::call_once(capture_once, [] { captured = read_proxy_settings(); });
}

const ProxySettings& captured_proxy_settings() {
    capture_proxy_settings();
    return captured;
}

std::string proxy_for_scheme(const ProxySettings& settings, std::string_view scheme) {
    // Any scheme but "https" takes the HTTP proxy. For example, https with HTTPS_PROXY empty and
    // ALL_PROXY set gives ALL_PROXY.
    const std::string& specific = scheme == "https" ? settings.https : settings.http;
    return specific.empty() ? settings.all : specific;
}

}  // namespace mv::probe
