#include "platform/device/GioReachability.h"

#include "base/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace vz {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T> using ObjectRef = std::unique_ptr<T, ObjectUnref>;

} // namespace

std::uint32_t reachability_flags(const NetworkReading& reading) {
    std::uint32_t flags = 0;
    if (reading.host_reachable) {
        flags |= ReachabilityFlags::Reachable;
    }
    if (reading.metered) {
        flags |= ReachabilityFlags::IsWWAN;
    }
    return flags;
}

int reachability_status(const NetworkReading& reading) {
    if (!reading.available) {
        return kNotReachable;
    }
    return reading.metered ? kReachableViaWWAN : kReachableViaWiFi;
}

// The monitor and its one "network-changed" connection, which passes every change on to the
// adapter (while it lives) and to each watch. It reads the monitor for both.
struct GioReachability::Network {
    explicit Network(GNetworkMonitor* given)
        : monitor(given == nullptr ? nullptr : G_NETWORK_MONITOR(g_object_ref(given))) {}

    ~Network() {
        if (handler != 0) {
            g_signal_handler_disconnect(monitor.get(), handler);
        }
    }

    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // The monitor, listened to from the first use on.
    GNetworkMonitor* listened() {
        if (!monitor) {
            // The default monitor belongs to GIO; this reference keeps it while we listen.
            monitor.reset(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default())));
        }
        if (handler == 0) {
            handler = g_signal_connect(monitor.get(), "network-changed", G_CALLBACK(&Network::changed), this);
        }
        return monitor.get();
    }

    // The network as it is now; a host's reachability comes from a check.
    [[nodiscard]] NetworkReading read() {
        GNetworkMonitor* network = listened();
        return NetworkReading{g_network_monitor_get_network_available(network) != FALSE,
                              g_network_monitor_get_network_metered(network) != FALSE, false};
    }

    static void changed(GNetworkMonitor*, gboolean, gpointer self) noexcept;

    ObjectRef<GNetworkMonitor> monitor;
    gulong handler{0};
    GioReachability* adapter{nullptr};
    std::vector<Watch*> watches;
};

// A watch over one host. The checks in flight share its state; it clears `alive` when it goes,
// so that a check that ends later reports nothing.
class GioReachability::Watch final : public ReachabilityTarget {
public:
    Watch(std::shared_ptr<Network> network, std::string host, Callback callback)
        : m_state(std::make_shared<State>(State{std::move(network), std::move(host), std::move(callback)})) {
        m_state->network->watches.push_back(this);
    }

    ~Watch() override {
        m_state->alive = false;
        auto& watches = m_state->network->watches;
        watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
        if (m_cancellable) {
            g_cancellable_cancel(m_cancellable.get());
        }
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Asks again; a check still on its way is dropped.
    void check() {
        if (m_cancellable) {
            g_cancellable_cancel(m_cancellable.get());
        }
        m_cancellable.reset(g_cancellable_new());
        ObjectRef<GSocketConnectable> address(g_network_address_new(m_state->host.c_str(), 80));
        auto pending = std::make_unique<Check>();
        pending->state = m_state;
        pending->cancellable.reset(G_CANCELLABLE(g_object_ref(m_cancellable.get())));
        g_network_monitor_can_reach_async(m_state->network->listened(), address.get(), m_cancellable.get(),
                                          &Watch::on_checked, pending.release());
    }

private:
    struct State {
        std::shared_ptr<Network> network;
        std::string host;
        Callback callback;
        bool alive{true};
    };

    // One can_reach call on its way; it owns its state until GIO hands it back.
    struct Check {
        std::shared_ptr<State> state;
        ObjectRef<GCancellable> cancellable;
    };

    static void on_checked(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Check> check(static_cast<Check*>(data));
        GError* error = nullptr;
        const gboolean reachable =
            g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(source), result, &error);
        bool cancelled = false;
        if (error != nullptr) {
            // Any other error (no route, a name that does not resolve) means "not reachable".
            cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
        }
        const State& state = *check->state;
        if (cancelled || !state.alive || g_cancellable_is_cancelled(check->cancellable.get())) {
            return;
        }
        NetworkReading reading = state.network->read();
        reading.host_reachable = reachable != FALSE;
        // The callback may destroy the watch; the check keeps the state alive meanwhile.
        const Callback callback = state.callback;
        if (!callback) {
            return;
        }
        try {
            callback(reachability_flags(reading));
        } catch (const std::exception& caught) {
            logf("reachability: %s", caught.what());
        } catch (...) {
            log_line("reachability: unknown error in a report");
        }
    }

    std::shared_ptr<State> m_state;
    ObjectRef<GCancellable> m_cancellable;
};

void GioReachability::Network::changed(GNetworkMonitor*, gboolean, gpointer self) noexcept {
    auto* network = static_cast<Network*>(self);
    if (network->adapter != nullptr) {
        network->adapter->on_network_changed();
    }
    // A check never reports at once, so the list stays as it is while we go through it.
    for (Watch* watch : std::vector<Watch*>(network->watches)) {
        watch->check();
    }
}

GioReachability::GioReachability(EventLoop& loop, GNetworkMonitor* monitor)
    : m_loop(loop), m_network(std::make_shared<Network>(monitor)) {
    m_network->adapter = this;
}

GioReachability::~GioReachability() {
    m_network->adapter = nullptr;
}

std::unique_ptr<ReachabilityTarget> GioReachability::watch(const std::string& host, Callback callback) {
    if (host.empty()) {
        return nullptr;
    }
    auto watch = std::make_unique<Watch>(m_network, host, std::move(callback));
    watch->check();
    return watch;
}

void GioReachability::set_change_callback(ChangeCallback callback) {
    *m_callback = std::move(callback);
}

int GioReachability::status() const {
    if (!m_started) {
        return kReachabilityUnknown;
    }
    return reachability_status(m_network->read());
}

void GioReachability::start_monitoring() {
    if (m_started) {
        return;
    }
    m_started = true;
    m_last = status();
    report(m_last);
}

void GioReachability::on_network_changed() noexcept {
    if (!m_started) {
        return;
    }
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

void GioReachability::report(int status) {
    std::weak_ptr<ChangeCallback> weak_callback = m_callback;
    m_loop.post([weak_callback, status] {
        if (auto callback = weak_callback.lock(); callback && *callback) {
            (*callback)(status);
        }
    });
}

} // namespace vz
