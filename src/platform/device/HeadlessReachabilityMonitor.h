#pragma once

#include "base/EventLoop.h"
#include "platform/device/ReachabilityMonitor.h"

#include <memory>

namespace vz {

// Reachability that a test sets; each change is reported on a later loop turn, as the
// platform does, once monitoring has started.
class HeadlessReachabilityMonitor final : public ReachabilityMonitor {
public:
    explicit HeadlessReachabilityMonitor(EventLoop& loop, int status = kReachableViaWiFi);

    void set_change_callback(ChangeCallback callback) override;
    void start_monitoring() override;
    [[nodiscard]] int status() const override { return m_status; }

    void set_status(int status);

private:
    void report();

    EventLoop& m_loop;
    int m_status;
    bool m_started{false};
    std::shared_ptr<ChangeCallback> m_callback{std::make_shared<ChangeCallback>()};
};

} // namespace vz
