/*
 * Owns one IPv4 UDP socket joined to the SSDP multicast group on a chosen interface, plus a thread
 * that hands each received datagram and its sender's address to the handler. open() sets the
 * socket up step by step and starts the thread last; each failed step closes what was made and
 * returns the error. close() wakes the thread through an eventfd, joins it, then closes both
 * descriptors, so the handler is not called once close() has returned. open() and the destructor
 * both call close().
 */
#include "platform/upnp/SsdpSocket.h"

#include "base/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vz::upnp {

namespace {

// errno is read right after the failing call, which is why the callers build the error before
// close() can change errno.
Error socket_error(const char* what) {
    return Error{errno, strprintf("%s: %s", what, std::strerror(errno))};
}

} // namespace

SsdpSocket::SsdpSocket(DatagramHandler handler) : m_handler(std::move(handler)) {}

SsdpSocket::~SsdpSocket() {
    close();
}

Result<void> SsdpSocket::open(const std::string& interface_address, std::uint16_t port) {
    // Reopening first tears down any previous socket and thread.
    close();
    in_addr interface {};
    if (inet_pton(AF_INET, interface_address.c_str(), &interface) != 1) {
        return Error{EINVAL, "bad interface address " + interface_address};
    }
    in_addr group{};
    if (inet_pton(AF_INET, std::string(kGroup).c_str(), &group) != 1) {
        return Error{EINVAL, "bad group address"};
    }
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return socket_error("socket");
    }
    // Other SSDP listeners on the machine share the port.
    const int on = 1;
    if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        auto error = socket_error("SO_REUSEADDR");
        close();
        return error;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Bound to any address, so both the group's datagrams and the unicast answers to our search
    // arrive on the port; the interface only chooses where the group is joined and where sends
    // leave.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        auto error = socket_error("bind");
        close();
        return error;
    }
    ip_mreq membership{};
    membership.imr_multiaddr = group;
    membership.imr_interface = interface;
    if (setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        auto error = socket_error("join 239.255.255.250");
        close();
        return error;
    }
    // Outgoing multicast leaves through the same interface the group was joined on.
    if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) {
        auto error = socket_error("IP_MULTICAST_IF");
        close();
        return error;
    }
    const unsigned char ttl = 2;
    if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        auto error = socket_error("IP_MULTICAST_TTL");
        close();
        return error;
    }
    // Used only by close() to wake the receive thread out of poll.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        auto error = socket_error("eventfd");
        close();
        return error;
    }
    m_port = port;
    // The thread starts only after both descriptors exist, so receive_loop never polls -1.
    m_thread = std::thread([this] { receive_loop(); });
    return {};
}

Result<void> SsdpSocket::send_to_group(std::string_view bytes) {
    if (m_socket < 0) {
        return Error{EBADF, "socket not open"};
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Sent to the group on the bound port, which is SsdpSocket::kPort unless the options set
    // another.
    target.sin_port = htons(m_port);
    if (inet_pton(AF_INET, std::string(kGroup).c_str(), &target.sin_addr) != 1) {
        return Error{EINVAL, "bad group address"};
    }
    const ssize_t sent = ::sendto(m_socket, bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (sent < 0) {
        return socket_error("sendto");
    }
    // A datagram goes whole or not at all, so a short count is reported as an error.
    if (static_cast<std::size_t>(sent) != bytes.size()) {
        return Error{EIO, "datagram cut short"};
    }
    return {};
}

void SsdpSocket::close() {
    // The wake-up is written before the join; without it, poll would wait forever and join would
    // not return.
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        if (::write(m_wake, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
            logf("DLNA: cannot wake the SSDP thread: %s", std::strerror(errno));
        }
        m_thread.join();
    }
    // Descriptors are closed only after the thread is gone, so it never polls a closed or reused
    // descriptor. exchange sets them to -1, so a second close() does nothing.
    if (m_wake >= 0) {
        if (::close(std::exchange(m_wake, -1)) != 0) {
            logf("DLNA: closing the wake-up descriptor failed: %s", std::strerror(errno));
        }
    }
    if (m_socket >= 0) {
        if (::close(std::exchange(m_socket, -1)) != 0) {
            logf("DLNA: closing the SSDP socket failed: %s", std::strerror(errno));
        }
    }
}

void SsdpSocket::receive_loop() noexcept {
    std::array<char, kMaxDatagram> buffer{};
    for (;;) {
        std::array<pollfd, 2> watched{pollfd{m_socket, POLLIN, 0}, pollfd{m_wake, POLLIN, 0}};
        // Blocks with no timeout until a datagram or the wake-up arrives.
        const int ready = ::poll(watched.data(), watched.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            logf("DLNA: SSDP poll failed: %s", std::strerror(errno));
            return;
        }
        // The wake-up comes before a ready datagram, so close() is not held up by traffic.
        if ((watched[1].revents & POLLIN) != 0) {
            return;
        }
        // POLLNVAL means the socket descriptor is not open, so there is nothing left to read.
        if ((watched[0].revents & POLLNVAL) != 0) {
            return;
        }
        if (watched[0].revents == 0) {
            continue;
        }
        // Reading also clears a pending socket error, so an error cannot make this loop spin.
        sockaddr_in sender{};
        iovec part{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        // MSG_DONTWAIT keeps a read that finds no datagram from blocking the thread, which would
        // stop close() from waking it.
        const ssize_t size = ::recvmsg(m_socket, &header, MSG_DONTWAIT);
        if (size < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                logf("DLNA: SSDP receive failed: %s", std::strerror(errno));
            }
            continue;
        }
        // The head of a longer datagram would read as a whole message of its own.
        if ((header.msg_flags & MSG_TRUNC) != 0) {
            // Only every kTruncatedLogEvery-th drop is logged, starting with the first, so a
            // stream of long datagrams does not flood the log.
            if (m_truncated++ % kTruncatedLogEvery == 0) {
                logf("DLNA: a datagram longer than %zu bytes dropped", buffer.size());
            }
            continue;
        }
        char address[INET_ADDRSTRLEN] = {};
        // Only IPv4 senders are passed on, as dotted text, which SsdpAnnouncement compares with
        // the host of the Location header.
        if (sender.sin_family != AF_INET ||
            inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address) == nullptr) {
            continue;
        }
        // receive_loop is noexcept, so an exception escaping the handler would end the program; it
        // is caught here and the datagram is dropped.
        try {
            m_handler(std::string(buffer.data(), static_cast<std::size_t>(size)), address);
        } catch (...) {
            log_line("DLNA: an SSDP datagram could not be handled");
        }
    }
}

} // namespace vz::upnp
