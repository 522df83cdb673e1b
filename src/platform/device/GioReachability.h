#pragma once

#include "platform/device/Reachability.h"

#include <memory>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace vz {

// Reachability from GIO's network monitor: a host is reachable when the monitor can reach it
// (port 80), and the route counts as cellular while the network is metered. The flags are
// worked out again on every "network-changed". Reports run on the GLib main context of the
// thread that made the watch, which is the app's main loop.
class GioReachability : public Reachability {
public:
    // Takes a reference of the monitor (the system's default one in the app, a fake in tests).
    explicit GioReachability(GNetworkMonitor* monitor);
    ~GioReachability() override;
    GioReachability(const GioReachability&) = delete;
    GioReachability& operator=(const GioReachability&) = delete;

    // Works with the system's default monitor.
    [[nodiscard]] static std::unique_ptr<GioReachability> system();

    [[nodiscard]] std::unique_ptr<ReachabilityTarget> watch(const std::string& host, Callback callback) override;

private:
    GNetworkMonitor* m_monitor;
};

} // namespace vz
