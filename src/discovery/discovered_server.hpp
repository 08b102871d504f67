#pragma once
// One panel found on the local network, as the discovery answers it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discovery/announcement.hpp"
#include "support/json.hpp"

namespace mv::discovery {

struct DiscoveredServer {
    std::string name;
    std::string url;
    std::string source = "udp";
};

// The most entries one discovery lists; replies beyond them are dropped, so
// a flood of announcements cannot swell the answer or the setup page.
inline constexpr std::size_t kMaxListedServers = 256;

// The entry an accepted server description gives: its URL from panelUrl, or
// else built from protocol, the first address and the port; nothing when
// no URL can be built, when panelUrl is given but is not an http or https
// address (a javascript: or file: link is never offered as a panel), or when
// the address is an IPv6 address with a zone, which no web address holds.
std::optional<DiscoveredServer> entry_for(const AnnounceServer& server);

// Appends the entry unless an entry with the same URL (byte for byte, or
// naming the same http or https origin) is already listed (the first one
// keeps its name) or the list is full.
void add_unique(std::vector<DiscoveredServer>& entries, DiscoveredServer entry);

// [{"name":..,"url":..,"source":"udp"}, ...] in list order.
OrderedJson to_json(const std::vector<DiscoveredServer>& entries);

}  // namespace mv::discovery
