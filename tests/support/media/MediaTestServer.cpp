/*
 * Runs a small HTTP/1.1 server on a loopback port the kernel picks. An accept thread starts one
 * serving thread per connection; each reads one request head, answers from the shared body and
 * closes. The flags, the request log and the list of open client sockets all sit under one mutex.
 * One condition variable wakes serving threads waiting on a stall, a hold or the stop. The
 * destructor sets the stop flag, then shuts sockets down so blocked accept, recv and send calls
 * return, and joins every thread.
 */
#include "media/MediaTestServer.h"

#include "base/Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace vz::test {

MediaTestServer::MediaTestServer(std::string body) : m_body(std::move(body)) {
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; getsockname then reads back the one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 16) != 0 ||
        ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listen_fd);
        throw std::runtime_error("listen failed");
    }
    m_port = ntohs(address.sin_port);
    // The accept thread starts last, once the socket listens and m_port is set.
    m_accept_thread = std::thread([this] { accept_loop(); });
}

MediaTestServer::~MediaTestServer() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // The stop flag is set under the lock before client sockets are shut down. A serving
        // thread then either sees the flag or has its recv or send fail.
        m_stopping = true;
        for (int fd : m_client_fds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    m_wake.notify_all();
    ::shutdown(m_listen_fd, SHUT_RDWR);
    // Joining the accept thread before taking m_client_threads means no thread is added after the
    // swap, so every one gets joined.
    m_accept_thread.join();
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_client_threads);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ::close(m_listen_fd);
}

std::string MediaTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void MediaTestServer::set_stall(bool stall) {
    std::lock_guard lock(m_mutex);
    m_stall = stall;
}

void MediaTestServer::hold_at(std::int64_t offset) {
    std::lock_guard lock(m_mutex);
    m_hold_offset = offset;
    m_held = true;
}

void MediaTestServer::release() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_wake.notify_all();
}

std::vector<std::string> MediaTestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void MediaTestServer::accept_loop() {
    while (true) {
        // accept4 returns with an error once the destructor shuts the listening socket down; the
        // stop check then ends the loop and closes a connection accepted in the meantime.
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        if (fd < 0) {
            continue;
        }
        m_client_fds.push_back(fd);
        // The thread is registered under the same lock as the stop check, so the destructor's join
        // always finds it.
        m_client_threads.emplace_back([this, fd] { serve(fd); });
    }
}

bool MediaTestServer::send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void MediaTestServer::serve(int fd) {
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, capped at 64 KiB; anything after the head is
    // ignored.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    {
        std::unique_lock lock(m_mutex);
        // Only a complete head is logged and answered; a connection that closes before its head is
        // complete is just closed.
        if (head.find("\r\n\r\n") != std::string::npos) {
            m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
        }
        // A request waits here, already logged, while the stall flag is set. On stop the head is
        // cleared so the connection closes without a reply.
        m_wake.wait(lock, [this] { return m_stopping || !m_stall; });
        if (m_stopping) {
            head.clear();
        }
    }

    if (head.find("\r\n\r\n") != std::string::npos) {
        const auto total = static_cast<std::int64_t>(m_body.size());
        std::int64_t first = 0;
        std::int64_t last = total - 1;
        bool ranged = false;
        // On a 1000-byte body, "Range: bytes=100-199" gives first 100, last 199 and a 206 with
        // "Content-Range: bytes 100-199/1000", while "bytes=100-" leaves last at 999. The header
        // name is matched without regard to case.
        for (const std::string& line : split(head, "\r\n")) {
            if (ascii_lower(line.substr(0, 6)) == "range:") {
                const auto equals = line.find("bytes=");
                if (equals != std::string::npos) {
                    const std::string spec = line.substr(equals + 6);
                    first = static_cast<std::int64_t>(std::stoll(spec));
                    const auto dash = spec.find('-');
                    if (dash != std::string::npos && dash + 1 < spec.size()) {
                        // An end past the body is cut down to the last byte.
                        last = std::min<std::int64_t>(last, std::stoll(spec.substr(dash + 1)));
                    }
                    ranged = true;
                }
            }
        }
        std::string response;
        // An empty body makes total 0, so even a request without a range gets 416.
        if (first >= total) {
            response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                       std::to_string(total) + "\r\nContent-Length: 0\r\n\r\n";
            send_all(fd, response.data(), response.size());
        } else {
            const std::int64_t length = last - first + 1;
            response = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
            response += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\n";
            response += "Content-Length: " + std::to_string(length) + "\r\n";
            if (ranged) {
                response += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                            "/" + std::to_string(total) + "\r\n";
            }
            response += "\r\n";
            std::int64_t hold_offset = -1;
            {
                std::lock_guard lock(m_mutex);
                // The hold is read once, so a hold set after this point does not touch this
                // response.
                hold_offset = m_held ? m_hold_offset : -1;
            }
            std::int64_t split = last + 1;
            // Only an offset strictly inside the range splits it. With a hold at 500 and range
            // 0-999, bytes 0-499 go out, then the thread waits before sending 500-999; a hold at
            // exactly first splits nothing.
            if (hold_offset > first && hold_offset <= last) {
                split = hold_offset;
            }
            bool sent = send_all(fd, response.data(), response.size()) &&
                        send_all(fd, m_body.data() + first, static_cast<std::size_t>(split - first));
            if (sent && split <= last) {
                std::unique_lock lock(m_mutex);
                // On stop the rest of the body is never sent.
                m_wake.wait(lock, [this] { return m_stopping || !m_held; });
                sent = !m_stopping;
                lock.unlock();
                if (sent) {
                    send_all(fd, m_body.data() + split, static_cast<std::size_t>(last + 1 - split));
                }
            }
        }
    }
    std::lock_guard lock(m_mutex);
    // The descriptor leaves m_client_fds under the lock before it is closed, so the destructor
    // only shuts down descriptors that are still open.
    m_client_fds.erase(std::remove(m_client_fds.begin(), m_client_fds.end(), fd), m_client_fds.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

bool has_header_line(const std::string& request, const std::string& line) {
    // Lines are compared whole and exactly, case and spacing included, so "range: bytes=0-" does
    // not match "Range: bytes=0-".
    const auto lines = split(request, "\r\n");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace vz::test
