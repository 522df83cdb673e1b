#pragma once

#include "base/EventLoop.h"
#include "platform/device/ReachabilityMonitor.h"

#include <memory>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace vz {

// Reachability from GIO's network monitor: no usable network is "not reachable", a metered
// one counts as cellular and any other as Wi-Fi. Main loop only; the monitor's signals come
// on the GLib main context that the app's loop runs.
class GioReachabilityMonitor final : public ReachabilityMonitor {
public:
    explicit GioReachabilityMonitor(EventLoop& loop);
    ~GioReachabilityMonitor() override;
    GioReachabilityMonitor(const GioReachabilityMonitor&) = delete;
    GioReachabilityMonitor& operator=(const GioReachabilityMonitor&) = delete;

    void set_change_callback(ChangeCallback callback) override;
    void start_monitoring() override;
    [[nodiscard]] int status() const override;

private:
    struct Signals;
    void on_network_changed() noexcept;
    void report(int status);

    EventLoop& m_loop;
    GNetworkMonitor* m_monitor{nullptr};
    unsigned long m_handler{0};
    int m_last{kReachabilityUnknown};
    bool m_started{false};
    std::shared_ptr<ChangeCallback> m_callback{std::make_shared<ChangeCallback>()};
};

} // namespace vz
