#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// A TCP socket listening on 127.0.0.1 at a free port, which goes to port; -1 when there is none.
int listen_on_loopback(int backlog, std::uint16_t& port);

// A TCP port on 127.0.0.1 that never answers. With Accept::Never the kernel completes the
// connections and nobody takes them, so the server holds no descriptor of its own per client;
// with Accept::AndHold a thread takes each one, counts it and keeps it open until the end.
class SilentServer {
public:
    enum class Accept { Never, AndHold };

    explicit SilentServer(Accept accept);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    [[nodiscard]] bool ready() const { return m_port != 0; }
    // "http://127.0.0.1:<port>" + path.
    [[nodiscard]] std::string url(const std::string& path = "/") const;
    // Connections taken so far (Accept::AndHold).
    [[nodiscard]] int accepted() const { return m_accepted; }

private:
    void accept_loop();

    int m_socket{-1};
    std::uint16_t m_port{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_connections; // the accepting thread's, until it is joined
    std::thread m_thread;
};

} // namespace vz::test
