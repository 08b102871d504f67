#pragma once
// LAN discovery: one request datagram, then the announcements that arrive
// within the collection window, in arrival order without repeated URLs, at
// most kMaxListedServers of them. Never fails: whatever goes wrong only
// leaves the list shorter.
#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "discovery/discovered_server.hpp"
#include "platform/udp.hpp"

namespace mv::discovery {

inline constexpr std::string_view kDiscoverRequest = R"({"type":"halvorsync-discover","version":1})";
inline constexpr std::uint16_t kDiscoveryPort = 21119;
inline constexpr std::size_t kReceiveBufferBytes = 4096;

struct CollectionTiming {
    // From the send; no receive begins at or after its end.
    std::chrono::milliseconds window{2500};
    // The longest one receive may wait.
    std::chrono::milliseconds receive_timeout{2500};
};

// The entry one reply datagram gives, or nothing when the reply is to be
// ignored (not UTF-8, unreadable, another type, no server, no usable URL).
std::optional<DiscoveredServer> entry_from_datagram(std::string_view datagram);

// Takes one receive into the list (buffer holds its bytes). False when the
// collection is over: nothing arrived within the receive's time-out. A
// datagram too long for the buffer, a failed receive and an unreadable reply
// are skipped, and the collection goes on.
bool take_receive(std::vector<DiscoveredServer>& entries, const platform::UdpReceive& received,
                  std::span<const std::uint8_t> buffer);

// Sends the request to destination from a socket bound to 0.0.0.0:0 and
// collects the answers. Tests aim it at a loopback announcer.
std::vector<DiscoveredServer> collect_announcements(platform::Ipv4Endpoint destination,
                                                    CollectionTiming timing = {});

// The real discovery: the limited broadcast 255.255.255.255 port 21119.
std::vector<DiscoveredServer> discover_servers();

}  // namespace mv::discovery
