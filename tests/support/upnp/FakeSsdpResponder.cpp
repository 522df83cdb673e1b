/*
 * Binds a UDP socket to the SSDP group's port, joins the group on the loopback interface and
 * starts a thread that polls every 50 ms. The thread records each M-SEARCH and sends a copy of
 * every scripted answer back to its sender. Announcements go to the group from this socket, or
 * from a short-lived socket bound to another loopback address. If any setup step fails, m_socket
 * stays -1 and no thread starts, which ready() reports. The destructor raises the stop flag, joins
 * the thread once its current poll ends, then closes the socket.
 */
#include "upnp/FakeSsdpResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace vz::test {

namespace {

// The well-known SSDP multicast group and port.
sockaddr_in group_address() {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    return group;
}

} // namespace

FakeSsdpResponder::FakeSsdpResponder() {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return;
    }
    // SO_REUSEADDR lets other sockets in the same test bind port 1900 as well.
    const int on = 1;
    sockaddr_in local = group_address();
    ip_mreq membership{};
    membership.imr_multiaddr = local.sin_addr;
    inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
    // Any failed step closes the descriptor, leaving m_socket at -1.
    if (setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0 ||
        setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &membership.imr_interface,
                   sizeof membership.imr_interface) != 0) {
        ::close(descriptor);
        return;
    }
    m_socket = descriptor;
    // The thread starts only after m_socket is set, since receive_loop() reads it.
    m_thread = std::thread([this] { receive_loop(); });
}

FakeSsdpResponder::~FakeSsdpResponder() {
    // The loop sees the flag within one 50 ms poll.
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

void FakeSsdpResponder::add_answer(std::string datagram) {
    const std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(datagram));
}

void FakeSsdpResponder::announce(const std::string& datagram) {
    const sockaddr_in group = group_address();
    (void)::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                   sizeof group);
}

void FakeSsdpResponder::announce_from(const std::string& source, const std::string& datagram) {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return;
    }
    sockaddr_in local{};
    // Port 0 gives an ephemeral port, so only the source address differs from announce(). If the
    // address does not parse or cannot be bound, nothing is sent and the descriptor is still
    // closed.
    local.sin_family = AF_INET;
    in_addr loopback{};
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    const sockaddr_in group = group_address();
    if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) == 1 &&
        bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
        setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) == 0) {
        (void)::sendto(descriptor, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&group), sizeof group);
    }
    ::close(descriptor);
}

std::vector<std::string> FakeSsdpResponder::searches() const {
    const std::lock_guard lock(m_mutex);
    return m_searches;
}

// Always answers for the AVTransport:1 search target, with usn and location inserted as given.
std::string FakeSsdpResponder::answer(const std::string& usn, const std::string& location) {
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nlocation: " + location +
           "\r\nSERVER: Linux/6 UPnP/1.0 FakeRenderer/1.0\r\nST: "
           "urn:schemas-upnp-org:service:AVTransport:1\r\n"
           "usn: " +
           usn + "\r\n\r\n";
}

std::string FakeSsdpResponder::notify(const std::string& nt, const std::string& nts, const std::string& usn,
                                      const std::string& location) {
    std::string datagram =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n";
    // The LOCATION header is left out when location is empty.
    if (!location.empty()) {
        datagram += "LOCATION: " + location + "\r\n";
    }
    datagram += "NT: " + nt + "\r\nNTS: " + nts + "\r\nUSN: " + usn + "\r\n\r\n";
    return datagram;
}

void FakeSsdpResponder::receive_loop() {
    std::array<char, 4096> buffer{};
    while (!m_stopping) {
        pollfd watched{m_socket, POLLIN, 0};
        // A time-out or an error both go round again, so m_stopping is checked at least every 50
        // ms.
        if (::poll(&watched, 1, 50) <= 0) {
            continue;
        }
        sockaddr_in sender{};
        socklen_t sender_size = sizeof sender;
        const ssize_t size = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &sender_size);
        // Datagrams longer than the 4096-byte buffer arrive cut short.
        if (size <= 0) {
            continue;
        }
        const std::string datagram(buffer.data(), static_cast<std::size_t>(size));
        // Only datagrams starting with "M-SEARCH" are handled; NOTIFY announcements on the group
        // are ignored.
        if (datagram.rfind("M-SEARCH", 0) != 0) {
            continue;
        }
        std::vector<std::string> answers;
        {
            const std::lock_guard lock(m_mutex);
            m_searches.push_back(datagram);
            // The answers are copied under the lock and sent after it is dropped, so add_answer()
            // is never kept waiting on the network.
            answers = m_answers;
        }
        for (const std::string& reply : answers) {
            (void)::sendto(m_socket, reply.data(), reply.size(), 0,
                           reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
        }
    }
}

} // namespace vz::test
