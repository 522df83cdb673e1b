#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// A loopback HTTP server that serves one body at every path, with byte ranges, one request per
// connection. It records every request head, and its faults are scripted per test.
class MediaTestServer {
public:
    explicit MediaTestServer(std::string body);
    ~MediaTestServer();
    MediaTestServer(const MediaTestServer&) = delete;
    MediaTestServer& operator=(const MediaTestServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/media.mp4") const;

    // Each response closes its connection after this many body bytes.
    void set_drop_after(std::int64_t bytes);
    // Requests get no answer until the server stops.
    void set_stall(bool stall);
    // Answers every request with this status and no body (0: serve the body).
    void set_status(int status);

    // The head of every request so far, in arrival order.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    void accept_loop();
    void serve(int fd);
    bool send_all(int fd, const char* data, std::size_t size);

    std::string m_body;
    int m_listen_fd{-1};
    int m_port{0};
    std::thread m_accept_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping{false};
    std::int64_t m_drop_after{-1};
    bool m_stall{false};
    int m_status{0};
    std::vector<std::string> m_requests;
    std::vector<int> m_client_fds;
    std::vector<std::thread> m_client_threads;
};

// Whether a request head carries exactly this header line.
[[nodiscard]] bool has_header_line(const std::string& request, const std::string& line);

} // namespace vz::test
