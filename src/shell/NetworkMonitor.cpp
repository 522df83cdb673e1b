#include "shell/NetworkMonitor.h"

#include "base/Log.h"

namespace vz {

NetworkMonitor::NetworkMonitor(Reachability& reachability, std::string host)
    : m_reachability(reachability), m_host(std::move(host)) {}

NetworkMonitor::~NetworkMonitor() {
    stop();
}

void NetworkMonitor::start() {
    // The watch reports through this monitor only while the monitor holds it: dropping it in
    // stop() or here cuts every report that is still on its way.
    m_reachabilityRef.reset();
    m_reachabilityRef = m_reachability.watch(m_host, [this](std::uint32_t flags) { on_flags(flags); });
    if (!m_reachabilityRef) {
        logf("network monitor: cannot watch %s", m_host.c_str());
    }
}

void NetworkMonitor::stop() {
    m_reachabilityRef.reset();
}

std::uint64_t NetworkMonitor::networkFromFlags(std::uint32_t flags) {
    if ((flags & ReachabilityFlags::Reachable) == 0) {
        return 0;
    }
    return (flags & ReachabilityFlags::IsWWAN) != 0 ? 2 : 1;
}

void NetworkMonitor::on_flags(std::uint32_t flags) {
    const std::uint64_t network = networkFromFlags(flags);
    if (m_firstTime) {
        m_firstTime = false;
        m_lastFlags = flags;
        m_currentNetowrk = network;
        return;
    }
    if (flags == m_lastFlags) {
        return;
    }
    m_currentNetowrk = network;
    m_lastFlags = flags;
    if (networkChangedBlock) {
        auto block = networkChangedBlock; // the block may replace itself or stop the monitor
        block(network);
    }
}

} // namespace vz
