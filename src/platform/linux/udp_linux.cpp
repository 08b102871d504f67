/*
 * Linux backend of UdpSocket: IPv4 datagram sockets on the BSD socket calls. Addresses convert
 * between Ipv4Endpoint (four address bytes and a host-order port) and sockaddr_in. receive waits
 * with poll until a deadline, then reads one datagram with recvmsg, so a datagram too big for the
 * buffer is reported as Truncated instead of being passed on cut short. Every failure carries the
 * system's error text.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/owned_descriptor.hpp"
#include "platform/system_error.hpp"
#include "platform/udp.hpp"

namespace mv::platform {

namespace {

// Only the port changes byte order. The four address bytes are copied as they stand, so
// endpoint.address already holds them in network order, first octet first.
sockaddr_in to_sockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    std::memcpy(&address.sin_addr.s_addr, endpoint.address.data(), 4);
    return address;
}

}  // namespace

Result<UdpSocket> UdpSocket::bind(Ipv4Endpoint local) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(last_system_error_text());
    UdpSocket socket{OwnedHandle(fd)};  // closes the descriptor on every way out
    const sockaddr_in address = to_sockaddr(local);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(last_system_error_text());
    return socket;
}

// Reports the address the kernel actually bound, which tells the caller the chosen port after a
// bind to port 0.
Result<Ipv4Endpoint> UdpSocket::local_endpoint() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(last_system_error_text());
    Ipv4Endpoint endpoint;
    std::memcpy(endpoint.address.data(), &address.sin_addr.s_addr, 4);
    endpoint.port = ntohs(address.sin_port);
    return endpoint;
}

// The kernel refuses a send to a broadcast address from a socket without SO_BROADCAST.
Status UdpSocket::enable_broadcast() {
    const int on = 1;
    if (::setsockopt(descriptor_of(handle_), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return fail(last_system_error_text());
    return {};
}

Status UdpSocket::send_to(std::span<const std::uint8_t> data, Ipv4Endpoint destination) {
    const sockaddr_in address = to_sockaddr(destination);
    const ssize_t sent = ::sendto(descriptor_of(handle_), data.data(), data.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A datagram send is all or nothing, so only a negative count means failure.
    if (sent < 0) return fail(last_system_error_text());
    return {};
}

UdpReceive UdpSocket::receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    UdpReceive result;
    // poll rather than SO_RCVTIMEO: the wait is bounded whatever the socket options.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // The remaining time is recomputed on every pass so that an EINTR retry never stretches
        // the wait. With a 500 ms timeout and a signal after 200 ms, the next poll waits about 300
        // ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watch{descriptor_of(handle_), POLLIN, 0};
        // Once the deadline has passed, poll gets 0 and makes one check that does not block.
        const int ready = ::poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            result.error = last_system_error_text();
            return result;
        }
        if (ready == 0) {
            result.kind = UdpReceive::Kind::TimedOut;
            return result;
        }
        break;
    }
    // A single iovec over the whole buffer, read through recvmsg because only msg_flags reports
    // that the datagram was cut.
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(descriptor_of(handle_), &message, 0);
    if (received < 0) {
        result.error = last_system_error_text();
        return result;
    }
    // MSG_TRUNC means the datagram was longer than the buffer and its excess is lost. The result
    // then carries no size.
    if (message.msg_flags & MSG_TRUNC) {
        result.kind = UdpReceive::Kind::Truncated;
        return result;
    }
    result.kind = UdpReceive::Kind::Datagram;
    result.size = static_cast<std::size_t>(received);
    return result;
}

}  // namespace mv::platform
