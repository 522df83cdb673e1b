#pragma once

#include "platform/device/Reachability.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vz {

// Watches whether a fixed public host is reachable, and over which kind of network: 0 not
// reachable, 1 reachable without the cellular flag, 2 reachable over a cellular network.
// Main loop only; the change callback never runs after the monitor is gone.
class NetworkMonitor {
public:
    static constexpr const char* kHost = "www.baidu.com";

    explicit NetworkMonitor(Reachability& reachability, std::string host = kHost);
    // Runs stop().
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Watches the host; a second start replaces the first watch.
    void start();
    void stop();

    [[nodiscard]] static std::uint64_t networkFromFlags(std::uint32_t flags);

    // Called with the network kind after a change of the flags, never for the first report.
    std::function<void(std::uint64_t network)> networkChangedBlock;

    [[nodiscard]] bool started() const { return static_cast<bool>(m_reachabilityRef); }
    [[nodiscard]] std::uint32_t lastFlags() const { return m_lastFlags; }
    [[nodiscard]] bool firstTime() const { return m_firstTime; }
    [[nodiscard]] std::uint64_t currentNetowrk() const { return m_currentNetowrk; }

private:
    void on_flags(std::uint32_t flags);

    Reachability& m_reachability;
    std::string m_host;
    std::unique_ptr<ReachabilityTarget> m_reachabilityRef;
    std::uint32_t m_lastFlags{0};
    bool m_firstTime{true};
    std::uint64_t m_currentNetowrk{0};
};

} // namespace vz
