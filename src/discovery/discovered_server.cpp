#include "discovery/discovered_server.hpp"

#include <algorithm>
#include <string_view>

#include "support/url.hpp"

namespace mv::discovery {

namespace {

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// Parsed as a browser would read it (surrounding spaces and letter case of
// the scheme do not matter); the listed URL stays the text as announced.
bool is_web_address(std::string_view text) {
    Result<url::Url> parsed = url::parse(text);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

// The origin an entry's URL names ("https://[fd00::1]:8443"), or nothing
// for a text that is no http or https address. An address announced as an
// IPv6 literal stands in the URL without brackets ("https://fd00::1:8443"),
// read here as the literal followed by the port.
std::optional<std::string> panel_origin(std::string_view text) {
    Result<url::Url> parsed = url::parse(text);
    if (!parsed) {
        const auto host_start = text.find("://");
        const auto colon = text.rfind(':');
        if (host_start == std::string_view::npos || colon == std::string_view::npos || colon <= host_start + 3) {
            return std::nullopt;
        }
        const std::string bracketed = std::string(text.substr(0, host_start + 3)) + "[" +
                                      std::string(text.substr(host_start + 3, colon - host_start - 3)) + "]" +
                                      std::string(text.substr(colon));
        parsed = url::parse(bracketed);
        if (!parsed) return std::nullopt;
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
    auto origin = parsed->origin();
    if (!origin) return std::nullopt;
    return origin->serialize();
}

}  // namespace

std::optional<DiscoveredServer> entry_for(const AnnounceServer& server) {
    DiscoveredServer entry;
    if (server.panel_url && !server.panel_url->empty()) {
        if (!is_web_address(*server.panel_url)) return std::nullopt;
        entry.url = without_trailing_slashes(*server.panel_url);
        entry.name = server.name.value_or(*server.panel_url);
        return entry;
    }
    const std::optional<std::uint16_t> port = server.port ? server.port : server.api_port;
    if (!port || !server.addresses || server.addresses->empty()) return std::nullopt;
    // Taken as announced: no brackets for IPv6, nothing resolved or checked,
    // except that an IPv6 address with a zone ("fe80::1%eth0") is not
    // offered: no web address can hold a zone, so no panel page could load.
    const std::string& address = server.addresses->front();
    if (address.find(':') != std::string::npos && address.find('%') != std::string::npos) return std::nullopt;
    entry.url = server.protocol.value_or("https") + "://" + address + ":" + std::to_string(*port);
    entry.name = server.name.value_or(address);
    return entry;
}

void add_unique(std::vector<DiscoveredServer>& entries, DiscoveredServer entry) {
    if (entries.size() >= kMaxListedServers) return;
    // One panel announced both by its address and by its panelUrl is one
    // entry: the same origin counts as the same URL.
    const std::optional<std::string> origin = panel_origin(entry.url);
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const DiscoveredServer& known) {
        return known.url == entry.url || (origin && panel_origin(known.url) == origin);
    });
    if (!listed) entries.push_back(std::move(entry));
}

OrderedJson to_json(const std::vector<DiscoveredServer>& entries) {
    OrderedJson list = OrderedJson::array();
    for (const DiscoveredServer& entry : entries) {
        OrderedJson object = OrderedJson::object();
        object["name"] = entry.name;
        object["url"] = entry.url;
        object["source"] = entry.source;
        list.push_back(std::move(object));
    }
    return list;
}

}  // namespace mv::discovery
