/*
 * Holds a reachability status and posts it to the change callback on a later loop turn. Nothing is
 * posted before start_monitoring(). After that, a report is posted when monitoring starts and on
 * every real change of status.
 */
#include "platform/device/HeadlessReachabilityMonitor.h"

namespace vz {

HeadlessReachabilityMonitor::HeadlessReachabilityMonitor(EventLoop& loop, int status)
    : m_loop(loop), m_status(status) {}

void HeadlessReachabilityMonitor::set_change_callback(ChangeCallback callback) {
    *m_callback = std::move(callback);
}

void HeadlessReachabilityMonitor::start_monitoring() {
    // Starting a second time posts no second report.
    if (m_started) {
        return;
    }
    m_started = true;
    report();
}

void HeadlessReachabilityMonitor::set_status(int status) {
    if (status == m_status) {
        // Setting the same status again posts nothing.
        return;
    }
    m_status = status;
    if (m_started) {
        report();
    }
}

void HeadlessReachabilityMonitor::report() {
    // A weak pointer makes reports still queued after the monitor is gone do nothing.
    std::weak_ptr<ChangeCallback> weak_callback = m_callback;
    // Captures the status now, so two quick changes deliver both values in order.
    m_loop.post([weak_callback, status = m_status] {
        if (auto callback = weak_callback.lock(); callback && *callback) {
            (*callback)(status);
        }
    });
}

} // namespace vz
