#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::test {

// An SSDP peer on loopback: bound to 239.255.255.250:1900 and joined to the group on
// 127.0.0.1, it answers each M-SEARCH with the scripted answers and can announce on the group.
// Needs a namespace with loopback multicast (enter_loopback_namespace()).
class FakeSsdpResponder {
public:
    FakeSsdpResponder();
    ~FakeSsdpResponder();
    FakeSsdpResponder(const FakeSsdpResponder&) = delete;
    FakeSsdpResponder& operator=(const FakeSsdpResponder&) = delete;

    [[nodiscard]] bool ready() const { return m_socket >= 0; }

    // Each of these datagrams is sent to the searcher for every M-SEARCH.
    void add_answer(std::string datagram);
    // Sends a datagram to the group (an announcement).
    void announce(const std::string& datagram);
    // The same from another loopback address (127.0.0.2, ...): another host on the network.
    void announce_from(const std::string& source, const std::string& datagram);

    // The M-SEARCH requests received, byte for byte.
    [[nodiscard]] std::vector<std::string> searches() const;

    [[nodiscard]] static std::string answer(const std::string& usn, const std::string& location);
    [[nodiscard]] static std::string notify(const std::string& nt, const std::string& nts,
                                            const std::string& usn, const std::string& location);

private:
    void receive_loop();

    int m_socket{-1};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_answers;
    std::vector<std::string> m_searches;
    std::thread m_thread;
};

} // namespace vz::test
