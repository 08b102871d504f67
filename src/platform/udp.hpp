#pragma once
// IPv4 UDP sockets, as LAN discovery needs them.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/owned_handle.hpp"
#include "support/result.hpp"

namespace mv::platform {

struct Ipv4Endpoint {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;
};

inline constexpr std::array<std::uint8_t, 4> kIpv4Any{0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 4> kIpv4Loopback{127, 0, 0, 1};
inline constexpr std::array<std::uint8_t, 4> kIpv4LimitedBroadcast{255, 255, 255, 255};

struct UdpReceive {
    enum class Kind {
        Datagram,   // size bytes were written to the buffer
        TimedOut,   // nothing arrived within the time-out
        Truncated,  // the datagram was longer than the buffer; nothing of it is usable
        Failed,     // error holds the system's text
    };
    Kind kind = Kind::Failed;
    std::size_t size = 0;
    std::string error;
};

class UdpSocket {
public:
    // An IPv4 datagram socket bound to the local endpoint (0.0.0.0 port 0:
    // every local address, a port the system chooses).
    static Result<UdpSocket> bind(Ipv4Endpoint local);


    Result<Ipv4Endpoint> local_endpoint() const;
    // Allows sending to a broadcast address.
    Status enable_broadcast();
    Status send_to(std::span<const std::uint8_t> data, Ipv4Endpoint destination);
    // Receives one datagram, waiting at most timeout (never longer).
    UdpReceive receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout);

private:
    explicit UdpSocket(OwnedHandle handle) : handle_(std::move(handle)) {}

    OwnedHandle handle_;
};

}  // namespace mv::platform
