/*
 * An HTTP forward proxy on loopback. The constructor opens the listener and starts accept_loop,
 * which gives each client a thread running serve. serve calls relay once per request until relay
 * returns false or the proxy is stopping. relay reads the request head, records its target,
 * connects to the numeric origin, and sends the request in path form with Connection: close. It
 * then streams the reply back, keeping the client's connection open only while the reply's end can
 * be told from its length. m_mutex guards the recorded targets, the list of open client and origin
 * descriptors, and the thread list; the destructor shuts down every descriptor on that list so
 * that any blocked recv returns.
 */
#include "ForwardProxy.h"

#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>

namespace vz::test {

namespace {

// Limit on a head's size: once the buffer holds more than this without a blank line, reading
// stops. The check runs before each recv, so the buffer can overshoot the limit by up to one 16
// KiB chunk.
constexpr std::size_t kLongestHead = 64 * 1024;

// Reads until the buffer holds a whole head; its length, or nothing when the peer ended first.
std::optional<std::size_t> read_head(int fd, std::string& buffer) {
    // Bytes past the head stay in the buffer for the caller: a body, or the next request on a
    // kept-alive connection. The returned length includes the blank line, so "GET /
    // HTTP/1.1\r\n\r\n" gives 14 + 4 = 18.
    for (;;) {
        if (const auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
            return end + 4;
        }
        if (buffer.size() > kLongestHead) {
            return std::nullopt;
        }
        char chunk[16 * 1024];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// MSG_NOSIGNAL makes writing to a peer that has closed return an error instead of raising SIGPIPE,
// which would end the test process. The loop continues after partial sends.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The first line of a head, and its header lines without the ones that the name leaves out.
struct Head {
    std::string first_line;
    std::vector<std::string> headers;
    std::optional<long long> content_length;
};

// The first non-empty line becomes first_line; later empty lines are skipped. Header names are
// lowercased before they are matched against left_out, which is searched as one plain string.
Head parse_head(const std::string& text, std::string_view left_out) {
    Head head;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (head.first_line.empty()) {
            head.first_line = line;
            continue;
        }
        std::string name = line.substr(0, line.find(':'));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "content-length") {
            // Content-Length is read even when the header itself is left out of headers.
            head.content_length = std::stoll(line.substr(line.find(':') + 1));
        }
        if (left_out.find(name) == std::string_view::npos) {
            head.headers.push_back(line);
        }
    }
    return head;
}

// Accepts only a numeric IPv4 address; a host name fails inet_pton and gives -1, as does a failed
// socket or connect.
int connect_to(const std::string& address, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        static_cast<void>(::close(fd)); // test socket: nothing to lose
        return -1;
    }
    return fd;
}

// Zero length, so a client that receives it can keep its connection open.
constexpr std::string_view kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";

} // namespace

// If no listener could be opened, m_port stays 0 so ready() is false, and no thread starts.
ForwardProxy::ForwardProxy() {
    m_socket = listen_on_loopback(64, m_port);
    if (m_socket < 0) {
        return;
    }
    m_acceptor = std::thread([this] { accept_loop(); });
}

ForwardProxy::~ForwardProxy() {
    // Stopping and joining the acceptor first means no client or thread can be added while the
    // rest is torn down.
    m_stopping = true;
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    {
        std::lock_guard lock(m_mutex);
        for (const int fd : m_clients) {
            static_cast<void>(::shutdown(fd, SHUT_RDWR)); // its thread closes it
        }
    }
    for (auto& thread : m_threads) {
        thread.join();
    }
    if (m_socket >= 0) {
        static_cast<void>(::close(m_socket));
    }
}

std::string ForwardProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ForwardProxy::targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
}

// The 20 ms poll timeout bounds how long the loop takes to notice m_stopping.
void ForwardProxy::accept_loop() {
    while (!m_stopping) {
        pollfd watched{m_socket, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0) {
            continue;
        }
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // The descriptor and its thread are added under one lock, so the destructor sees both or
        // neither.
        std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        m_threads.emplace_back([this, client] { serve(client); });
    }
}

// buffered survives between relay calls, so bytes of a following request that arrived early are
// kept.
void ForwardProxy::serve(int client) {
    std::string buffered;
    while (!m_stopping && relay(client, buffered)) {
    }
    std::lock_guard lock(m_mutex);
    // The descriptor is taken off the list before it is closed, both under the lock, so the
    // destructor never shuts down a number that has already been reused.
    m_clients.erase(std::find(m_clients.begin(), m_clients.end(), client));
    static_cast<void>(::close(client));
}

bool ForwardProxy::relay(int client, std::string& buffered) {
    const auto head_length = read_head(client, buffered);
    if (!head_length) {
        return false;
    }
    const Head request = parse_head(buffered.substr(0, *head_length), "connection proxy-connection");
    buffered.erase(0, *head_length);
    std::istringstream first_line(request.first_line);
    std::string method;
    std::string target;
    std::string version;
    first_line >> method >> target >> version;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before any checks, so rejected targets also show up in targets().
        m_targets.push_back(target);
    }
    constexpr std::string_view kScheme = "http://";
    // Origin-form or CONNECT targets get a 502; the connection stays open only if sending the 502
    // works.
    if (!target.starts_with(kScheme)) {
        return send_all(client, kBadGateway);
    }
    const std::size_t path_start = target.find('/', kScheme.size());
    const std::string authority = target.substr(kScheme.size(), path_start - kScheme.size());
    const std::string path = path_start == std::string::npos ? "/" : target.substr(path_start);
    const std::size_t colon = authority.rfind(':');
    const int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
    const int origin = connect_to(authority.substr(0, colon), port);
    if (origin < 0) {
        return send_all(client, kBadGateway);
    }
    {
        std::lock_guard lock(m_mutex);
        // Listed with the clients so that the destructor can shut down a blocked origin read as
        // well.
        m_clients.push_back(origin);
    }
    std::string forwarded = method + " " + path + " " + version + "\r\n";
    for (const auto& line : request.headers) {
        forwarded += line + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";
    bool keep_client = false;
    std::string reply;
    if (send_all(origin, forwarded)) {
        if (const auto reply_head = read_head(origin, reply)) {
            // The client's connection stays open after a reply of known length.
            const Head head = parse_head(reply.substr(0, *reply_head), "connection");
            reply.erase(0, *reply_head);
            std::string out = head.first_line + "\r\n";
            for (const auto& line : head.headers) {
                out += line + "\r\n";
            }
            out += "\r\n";
            // Without a length the reply ends when the origin closes, and so does the client's.
            long long left = method == "HEAD" ? 0 : head.content_length.value_or(-1);
            keep_client = send_all(client, out);
            // The first pass sends the body bytes that arrived with the head. With Content-Length
            // 10 and 4 bytes already read, take is 4 and left becomes 6; the next chunk is then
            // cut to 6 bytes, and anything after that is dropped when reply is reassigned.
            while (keep_client) {
                const std::size_t take =
                    left < 0 ? reply.size() : std::min(reply.size(), static_cast<std::size_t>(left));
                if (take > 0 && !send_all(client, std::string_view(reply).substr(0, take))) {
                    keep_client = false;
                    break;
                }
                if (left >= 0) {
                    left -= static_cast<long long>(take);
                }
                if (left == 0) {
                    break;
                }
                char chunk[16 * 1024];
                const ssize_t got = ::recv(origin, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    keep_client = false;
                    break;
                }
                reply.assign(chunk, static_cast<std::size_t>(got));
            }
        } else {
            // The origin closed or sent no complete head within the limit.
            keep_client = send_all(client, kBadGateway);
        }
    }
    std::lock_guard lock(m_mutex);
    // Every path that got an origin descriptor ends here, so it is always taken off the list and
    // closed.
    m_clients.erase(std::find(m_clients.begin(), m_clients.end(), origin));
    static_cast<void>(::close(origin));
    return keep_client;
}

} // namespace vz::test
