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
    // Taken as announced: no brackets for IPv6, nothing resolved or checked.
    const std::string& address = server.addresses->front();
    entry.url = server.protocol.value_or("https") + "://" + address + ":" + std::to_string(*port);
    entry.name = server.name.value_or(address);
    return entry;
}

void add_unique(std::vector<DiscoveredServer>& entries, DiscoveredServer entry) {
    if (entries.size() >= kMaxListedServers) return;
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [&](const DiscoveredServer& known) { return known.url == entry.url; });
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
