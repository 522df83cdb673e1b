#pragma once

#include <map>
#include <string>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace vz::test {

// A GNetworkMonitor whose answers the test sets: which hosts it can reach and whether the
// network is available and metered. It touches no network. Reports come through GLib's main
// context.
class FakeNetworkMonitor {
public:
    FakeNetworkMonitor();
    ~FakeNetworkMonitor();
    FakeNetworkMonitor(const FakeNetworkMonitor&) = delete;
    FakeNetworkMonitor& operator=(const FakeNetworkMonitor&) = delete;

    [[nodiscard]] GNetworkMonitor* monitor() const { return m_monitor; }

    void set_reachable(const std::string& host, bool reachable) { m_reachable[host] = reachable; }
    void set_available(bool available) { m_available = available; }
    void set_metered(bool metered) { m_metered = metered; }
    // Emits "network-changed".
    void emit_changed();
    // can_reach calls so far, per host.
    [[nodiscard]] int checks(const std::string& host) const;

    // For the GObject side.
    bool can_reach(const std::string& host);
    [[nodiscard]] bool available() const { return m_available; }
    [[nodiscard]] bool metered() const { return m_metered; }

private:
    GNetworkMonitor* m_monitor;
    std::map<std::string, bool> m_reachable;
    std::map<std::string, int> m_checks;
    bool m_available{true};
    bool m_metered{false};
};

// Runs GLib's default main context until nothing is pending.
void drain_glib();

} // namespace vz::test
