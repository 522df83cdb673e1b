/*
 * Defines a GObject type that implements GInitable and GNetworkMonitor and answers from the
 * FakeNetworkMonitor it points back to. The C++ object creates the GObject and sets the back
 * pointer, and the property getter and can_reach read its settings. The destructor clears the back
 * pointer before dropping its reference, so any other holder of the GObject then sees an
 * available, unmetered network where no host is reachable.
 */
#include "device/FakeNetworkMonitor.h"

#include <gio/gio.h>

namespace {

// The GObject header must come first; owner is null whenever no FakeNetworkMonitor is attached.
struct FakeMonitorObject {
    GObject parent;
    vz::test::FakeNetworkMonitor* owner;
};
struct FakeMonitorObjectClass {
    GObjectClass parent_class;
};

// PROP_0 takes the value 0 so that the real ids start at 1, as GObject property ids must.
enum { PROP_0, PROP_NETWORK_AVAILABLE, PROP_NETWORK_METERED, PROP_CONNECTIVITY };

gboolean fake_can_reach(GNetworkMonitor* monitor, GSocketConnectable* connectable, GCancellable*,
                        GError** error);
void fake_network_monitor_iface_init(GNetworkMonitorInterface* iface) {
    iface->can_reach = fake_can_reach;
}
// Init always succeeds, so creation through GInitable never fails.
gboolean fake_initable_init(GInitable*, GCancellable*, GError**) {
    return TRUE;
}
void fake_initable_iface_init(GInitableIface* iface) {
    iface->init = fake_initable_init;
}

G_DEFINE_TYPE_WITH_CODE(FakeMonitorObject, fake_monitor_object, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, fake_initable_iface_init)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR, fake_network_monitor_iface_init))

FakeMonitorObject* as_fake(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, fake_monitor_object_get_type(), FakeMonitorObject);
}

void fake_get_property(GObject* object, guint id, GValue* value, GParamSpec* param) {
    FakeMonitorObject* self = as_fake(object);
    switch (id) {
    case PROP_NETWORK_AVAILABLE:
        // With no owner the network reads as available.
        g_value_set_boolean(value, self->owner == nullptr || self->owner->available());
        break;
    case PROP_NETWORK_METERED:
        g_value_set_boolean(value, self->owner != nullptr && self->owner->metered());
        break;
    case PROP_CONNECTIVITY:
        // Connectivity is reported as full whatever the owner's settings are.
        g_value_set_enum(value, G_NETWORK_CONNECTIVITY_FULL);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void fake_monitor_object_init(FakeMonitorObject* self) {
    self->owner = nullptr;
}

void fake_monitor_object_class_init(FakeMonitorObjectClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->get_property = fake_get_property;
    // Overrides the properties that the GNetworkMonitor interface declares, under the ids that
    // fake_get_property switches on.
    g_object_class_override_property(object_class, PROP_NETWORK_AVAILABLE, "network-available");
    g_object_class_override_property(object_class, PROP_NETWORK_METERED, "network-metered");
    g_object_class_override_property(object_class, PROP_CONNECTIVITY, "connectivity");
}

gboolean fake_can_reach(GNetworkMonitor* monitor, GSocketConnectable* connectable, GCancellable*,
                        GError** error) {
    FakeMonitorObject* self = as_fake(monitor);
    std::string host;
    // Only a GNetworkAddress gives a hostname here; any other connectable is looked up as the
    // empty host.
    if (G_IS_NETWORK_ADDRESS(connectable)) {
        host = g_network_address_get_hostname(G_NETWORK_ADDRESS(connectable));
    }
    if (self->owner != nullptr && self->owner->can_reach(host)) {
        return TRUE;
    }
    // Every refusal, including one with no owner, reports G_IO_ERROR_HOST_UNREACHABLE.
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "%s is unreachable", host.c_str());
    return FALSE;
}

} // namespace

namespace vz::test {

FakeNetworkMonitor::FakeNetworkMonitor()
    : m_monitor(G_NETWORK_MONITOR(g_object_new(fake_monitor_object_get_type(), nullptr))) {
    as_fake(m_monitor)->owner = this;
}

FakeNetworkMonitor::~FakeNetworkMonitor() {
    as_fake(m_monitor)->owner = nullptr;
    g_object_unref(m_monitor);
}

// Passes TRUE as the signal's availability argument whatever set_available holds.
void FakeNetworkMonitor::emit_changed() {
    g_signal_emit_by_name(m_monitor, "network-changed", TRUE);
}

int FakeNetworkMonitor::checks(const std::string& host) const {
    auto it = m_checks.find(host);
    return it == m_checks.end() ? 0 : it->second;
}

bool FakeNetworkMonitor::can_reach(const std::string& host) {
    // Each query is counted, reachable or not, before the lookup; a host that was never set is
    // unreachable.
    ++m_checks[host];
    auto it = m_reachable.find(host);
    return it != m_reachable.end() && it->second;
}

// Runs non-blocking iterations until one of them dispatches nothing.
void drain_glib() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace vz::test
