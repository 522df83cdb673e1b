#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// A loopback HTTP server that serves one body at every path, with byte ranges, one request per
// connection. It keeps every request head as it came, so tests can read the exact header lines,
// and it can play a slow peer.
class MediaTestServer {
public:
    explicit MediaTestServer(std::string body);
    ~MediaTestServer();
    MediaTestServer(const MediaTestServer&) = delete;
    MediaTestServer& operator=(const MediaTestServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string url(const std::string& path = "/media.mp4") const;

    // Requests get no answer until the server stops.
    void set_stall(bool stall);
    // Responses that reach this offset of the body wait there until release().
    void hold_at(std::int64_t offset);
    void release();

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
    bool m_stall{false};
    std::int64_t m_hold_offset{-1};
    bool m_held{false};
    std::vector<std::string> m_requests;
    std::vector<int> m_client_fds;
    std::vector<std::thread> m_client_threads;
};

// Whether a request head carries exactly this header line.
[[nodiscard]] bool has_header_line(const std::string& request, const std::string& line);

} // namespace vz::test
