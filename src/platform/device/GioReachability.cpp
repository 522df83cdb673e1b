#include "platform/device/GioReachability.h"

#include "base/Log.h"

#include <gio/gio.h>

#include <exception>
#include <utility>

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

// What the checks in flight share with their target. The target clears `alive` when it goes,
// so that a check that ends later reports nothing.
struct WatchState {
    ObjectRef<GNetworkMonitor> monitor;
    std::string host;
    Reachability::Callback callback;
    bool alive{true};
};

// One can_reach call on its way; it owns its state until GIO hands it back.
struct Check {
    std::shared_ptr<WatchState> state;
    ObjectRef<GCancellable> cancellable;
};

class GioTarget final : public ReachabilityTarget {
public:
    GioTarget(GNetworkMonitor* monitor, std::string host, Reachability::Callback callback)
        : m_state(std::make_shared<WatchState>()) {
        m_state->monitor.reset(G_NETWORK_MONITOR(g_object_ref(monitor)));
        m_state->host = std::move(host);
        m_state->callback = std::move(callback);
        m_handler = g_signal_connect(monitor, "network-changed", G_CALLBACK(&GioTarget::on_network_changed), this);
    }

    ~GioTarget() override {
        m_state->alive = false;
        g_signal_handler_disconnect(m_state->monitor.get(), m_handler);
        if (m_cancellable) {
            g_cancellable_cancel(m_cancellable.get());
        }
    }

    GioTarget(const GioTarget&) = delete;
    GioTarget& operator=(const GioTarget&) = delete;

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
        g_network_monitor_can_reach_async(m_state->monitor.get(), address.get(), m_cancellable.get(),
                                          &GioTarget::on_checked, pending.release());
    }

private:
    static void on_network_changed(GNetworkMonitor*, gboolean, gpointer self) noexcept {
        static_cast<GioTarget*>(self)->check();
    }

    static void on_checked(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Check> check(static_cast<Check*>(data));
        GError* error = nullptr;
        const gboolean reachable = g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(source), result, &error);
        bool cancelled = false;
        if (error != nullptr) {
            // Any other error (no route, a name that does not resolve) means "not reachable".
            cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
        }
        const WatchState& state = *check->state;
        if (cancelled || !state.alive || g_cancellable_is_cancelled(check->cancellable.get())) {
            return;
        }
        std::uint32_t flags = 0;
        if (reachable) {
            flags |= ReachabilityFlags::Reachable;
        }
        if (g_network_monitor_get_network_metered(state.monitor.get())) {
            flags |= ReachabilityFlags::IsWWAN;
        }
        // The callback may destroy the target; the check keeps the state alive meanwhile.
        const Reachability::Callback callback = state.callback;
        if (!callback) {
            return;
        }
        try {
            callback(flags);
        } catch (const std::exception& caught) {
            logf("reachability: %s", caught.what());
        } catch (...) {
            log_line("reachability: unknown error in a report");
        }
    }

    std::shared_ptr<WatchState> m_state;
    ObjectRef<GCancellable> m_cancellable;
    gulong m_handler{0};
};

} // namespace

GioReachability::GioReachability(GNetworkMonitor* monitor)
    : m_monitor(monitor == nullptr ? nullptr : G_NETWORK_MONITOR(g_object_ref(monitor))) {}

GioReachability::~GioReachability() {
    if (m_monitor != nullptr) {
        g_object_unref(m_monitor);
    }
}

std::unique_ptr<GioReachability> GioReachability::system() {
    // The default monitor belongs to GIO; the adapter takes its own reference.
    return std::make_unique<GioReachability>(g_network_monitor_get_default());
}

std::unique_ptr<ReachabilityTarget> GioReachability::watch(const std::string& host, Callback callback) {
    if (m_monitor == nullptr || host.empty()) {
        return nullptr;
    }
    auto target = std::make_unique<GioTarget>(m_monitor, host, std::move(callback));
    target->check();
    return target;
}

} // namespace vz
