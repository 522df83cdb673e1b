#pragma once

#include <functional>

namespace vz {

// Reachability as the shell reads it.
enum ReachabilityStatus : int {
    kReachabilityUnknown = -1,
    kNotReachable = 0,
    kReachableViaWWAN = 1,
    kReachableViaWiFi = 2,
};

// The process's one reachability monitor. Reports run on the main loop: the current status
// soon after monitoring starts, then every change. Main loop only.
class ReachabilityMonitor {
public:
    using ChangeCallback = std::function<void(int status)>;

    virtual ~ReachabilityMonitor() = default;

    // The monitor keeps the callback for its whole life.
    virtual void set_change_callback(ChangeCallback callback) = 0;
    virtual void start_monitoring() = 0;
    [[nodiscard]] virtual int status() const = 0;
};

} // namespace vz
