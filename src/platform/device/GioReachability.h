#pragma once

#include "base/EventLoop.h"
#include "platform/device/Reachability.h"
#include "platform/device/ReachabilityMonitor.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace vz {

// One look at GIO's network monitor: whether a network is usable and metered, and, for a look
// at a host, whether the monitor can reach it (port 80).
struct NetworkReading {
    bool available{false};
    bool metered{false};
    bool host_reachable{false};
};

// A host's reachability flags: reachable when the monitor can reach the host, cellular while
// the network is metered.
[[nodiscard]] std::uint32_t reachability_flags(const NetworkReading& reading);
// The shell's status: no usable network is "not reachable", a metered one counts as cellular and
// any other as Wi-Fi.
[[nodiscard]] int reachability_status(const NetworkReading& reading);

// Reachability from GIO's network monitor, in both forms the app asks for: watches of a host's
// flags, and the shell's status. Both are worked out again from a fresh reading on every
// "network-changed"; the status is reported only when it changes, a host's flags after every
// check. Main loop only: the monitor's signals and checks come on the GLib main context that the
// app's loop runs, and status reports are posted to the loop.
class GioReachability final : public Reachability, public ReachabilityMonitor {
public:
    // Takes a reference of `monitor` (a fake in tests); without one, of the system's default
    // monitor once it is first needed.
    explicit GioReachability(EventLoop& loop, GNetworkMonitor* monitor = nullptr);
    ~GioReachability() override;
    GioReachability(const GioReachability&) = delete;
    GioReachability& operator=(const GioReachability&) = delete;

    [[nodiscard]] std::unique_ptr<ReachabilityTarget> watch(const std::string& host,
                                                            Callback callback) override;

    void set_change_callback(ChangeCallback callback) override;
    void start_monitoring() override;
    // Unknown until monitoring starts.
    [[nodiscard]] int status() const override;

private:
    struct Network;
    class Watch;

    void on_network_changed() noexcept;
    void report(int status);

    EventLoop& m_loop;
    // Shared with the watches, which may outlive the adapter.
    std::shared_ptr<Network> m_network;
    int m_last{kReachabilityUnknown};
    bool m_started{false};
    std::shared_ptr<ChangeCallback> m_callback{std::make_shared<ChangeCallback>()};
};

} // namespace vz
