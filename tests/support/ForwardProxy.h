#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// A plain HTTP forward proxy on 127.0.0.1, as cntlm or privoxy run on a desktop. It takes
// requests in absolute form ("GET http://10.0.0.2:80/path HTTP/1.1") for origins given by
// numeric IPv4 address, keeps its clients' connections alive between requests, and fetches each
// request on a connection of its own to the origin. Records every request target it was asked for.
class ForwardProxy {
public:
    ForwardProxy();
    // Ends every connection and joins the threads.
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    [[nodiscard]] bool ready() const { return m_port != 0; }
    // "http://127.0.0.1:<port>", as http_proxy takes it.
    [[nodiscard]] std::string url() const;
    [[nodiscard]] std::vector<std::string> targets() const;

private:
    void accept_loop();
    void serve(int client);
    // Relays one request; false when the client's connection is to end.
    bool relay(int client, std::string& buffered);

    int m_socket{-1};
    std::uint16_t m_port{0};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<int> m_clients;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace vz::test
