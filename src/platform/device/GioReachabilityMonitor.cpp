/*
 * Turns GIO network-monitor signals into reachability statuses posted to the event loop.
 * start_monitoring takes the default monitor, connects to its change signal and reports the first
 * status; each later signal reports only a status that differs from the last one.
 */
#include "platform/device/GioReachabilityMonitor.h"

#include "base/Log.h"

#include <gio/gio.h>

#include <exception>

namespace vz {

struct GioReachabilityMonitor::Signals {
    static void network_changed(GNetworkMonitor*, gboolean, gpointer data) noexcept {
        static_cast<GioReachabilityMonitor*>(data)->on_network_changed();
    }
};

GioReachabilityMonitor::GioReachabilityMonitor(EventLoop& loop) : m_loop(loop) {}

GioReachabilityMonitor::~GioReachabilityMonitor() {
    // Disconnecting first stops the signal from calling into this object once it is gone; the
    // reference is released afterwards.
    if (m_monitor && m_handler != 0) {
        g_signal_handler_disconnect(m_monitor, m_handler);
    }
    if (m_monitor) {
        g_object_unref(m_monitor);
    }
}

void GioReachabilityMonitor::set_change_callback(ChangeCallback callback) {
    *m_callback = std::move(callback);
}

int GioReachabilityMonitor::status() const {
    // Before start_monitoring there is no monitor, so the status is unknown.
    if (!m_monitor) {
        return kReachabilityUnknown;
    }
    if (!g_network_monitor_get_network_available(m_monitor)) {
        return kNotReachable;
    }
    return g_network_monitor_get_network_metered(m_monitor) ? kReachableViaWWAN : kReachableViaWiFi;
}

void GioReachabilityMonitor::start_monitoring() {
    if (m_started) {
        return;
    }
    m_started = true;
    // The default monitor is shared by the process; this reference keeps it while we listen.
    m_monitor = static_cast<GNetworkMonitor*>(g_object_ref(g_network_monitor_get_default()));
    m_handler = g_signal_connect(m_monitor, "network-changed", G_CALLBACK(&Signals::network_changed), this);
    m_last = status();
    report(m_last);
}

void GioReachabilityMonitor::on_network_changed() noexcept {
    try {
        const int now = status();
        // The signal also comes for changes that leave the kind of network as it was.
        if (now == m_last) {
            return;
        }
        m_last = now;
        report(now);
    } catch (const std::exception& error) {
        logf("reachability: %s", error.what());
    }
}

void GioReachabilityMonitor::report(int status) {
    // Reports run on a later turn through a weak reference, so one still queued when the monitor
    // is destroyed does nothing, and each uses whatever callback is set when it runs.
    std::weak_ptr<ChangeCallback> weak_callback = m_callback;
    m_loop.post([weak_callback, status] {
        if (auto callback = weak_callback.lock(); callback && *callback) {
            (*callback)(status);
        }
    });
}

} // namespace vz
