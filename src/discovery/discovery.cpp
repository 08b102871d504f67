/*
 * Turns panel replies into listed entries and runs one collection. collect_announcements binds a
 * socket, sends the request once, then receives until the window ends or a receive times out. Each
 * receive passes through take_receive, which filters it with entry_from_datagram and appends it
 * with add_unique. The entries vector is the only state, owned by the collection. discover_servers
 * only fixes the destination.
 */
#include "discovery/discovery.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "discovery/announcement.hpp"
#include "support/unicode.hpp"

namespace mv::discovery {

namespace {

// The view points into the constant's storage, so it stays valid for the whole send.
std::span<const std::uint8_t> request_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(kDiscoverRequest.data()), kDiscoverRequest.size()};
}

}  // namespace

std::optional<DiscoveredServer> entry_from_datagram(std::string_view datagram) {
    // A reply with any invalid UTF-8 is dropped before it is parsed.
    if (!unicode::is_valid_utf8(datagram)) return std::nullopt;
    std::optional<Announcement> announcement = read_announcement(datagram);
    // The type must match exactly, and an announcement whose server is null or missing gives
    // nothing.
    if (!announcement || announcement->type != kAnnounceType || !announcement->server) return std::nullopt;
    return entry_for(*announcement->server);
}

bool take_receive(std::vector<DiscoveredServer>& entries, const platform::UdpReceive& received,
                  std::span<const std::uint8_t> buffer) {
    using Kind = platform::UdpReceive::Kind;
    if (received.kind == Kind::TimedOut) return false;
    // A hostile or broken host must not end the discovery for every panel
    // that answers after it.
    if (received.kind != Kind::Datagram) return true;
    // The view never reaches past the buffer: a reported size of 5000 with a 4096-byte buffer
    // reads 4096 bytes.
    std::string_view datagram(reinterpret_cast<const char*>(buffer.data()), std::min(received.size, buffer.size()));
    if (std::optional<DiscoveredServer> entry = entry_from_datagram(datagram)) add_unique(entries, std::move(*entry));
    return true;
}

std::vector<DiscoveredServer> collect_announcements(platform::Ipv4Endpoint destination, CollectionTiming timing) {
    using Clock = std::chrono::steady_clock;
    std::vector<DiscoveredServer> entries;
    // Port 0 lets the system pick the source port the replies come back to.
    Result<platform::UdpSocket> socket = platform::UdpSocket::bind({platform::kIpv4Any, 0});
    if (!socket) return entries;
    (void)socket->enable_broadcast();              // a failure only means the broadcast may not go out
    (void)socket->send_to(request_bytes(), destination);  // a failure leaves the wait to time out

    // The deadline is checked only before each receive, so with both defaults a receive begun at
    // 2499 ms may wait until about 4999 ms.
    const Clock::time_point deadline = Clock::now() + timing.window;
    // One buffer serves every receive; take_receive reads it before the next receive overwrites
    // it.
    std::array<std::uint8_t, kReceiveBufferBytes> buffer{};
    while (Clock::now() < deadline) {
        const platform::UdpReceive received = socket->receive(buffer, timing.receive_timeout);
        if (!take_receive(entries, received, buffer)) break;
    }
    return entries;
}

std::vector<DiscoveredServer> discover_servers() {
    return collect_announcements({platform::kIpv4LimitedBroadcast, kDiscoveryPort});
}

}  // namespace mv::discovery
