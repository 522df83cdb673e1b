#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vz::test {

// The address's port is left at zero, which asks bind for any free port; getsockname then reads
// back the one chosen. On any failure the socket is closed, -1 is returned and port is left
// untouched.
int listen_on_loopback(int backlog, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) {
            static_cast<void>(::close(fd)); // test socket: nothing to lose
        }
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

SilentServer::SilentServer(Accept accept) {
    // A large backlog lets many connections complete in the kernel's queue without being accepted,
    // which is what Accept::Never relies on; the kernel may cap the value.
    m_socket = listen_on_loopback(4096, m_port);
    if (m_socket < 0) {
        return;
    }
    if (accept == Accept::AndHold) {
        m_thread = std::thread([this] { accept_loop(); });
    }
}

SilentServer::~SilentServer() {
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Read only after the join, because the accepting thread fills m_connections without a lock.
    for (const int connection : m_connections) {
        ::close(connection);
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

std::string SilentServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void SilentServer::accept_loop() {
    while (!m_stopping) {
        pollfd watched{m_socket, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            m_connections.push_back(connection);
            ++m_accepted;
        }
    }
}

} // namespace vz::test
