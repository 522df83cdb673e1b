/*
 * Finds the IPv4 interface used for renderer discovery. It walks the getifaddrs list once and
 * returns the first entry that passes the filters. The unique_ptr frees the list on every return,
 * after the name and address have been copied into the result.
 */
#include "platform/upnp/WifiInterface.h"

#include "base/Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace vz::upnp {

namespace {

struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

} // namespace

std::optional<WifiInterface> WifiInterface::find() {
    const char* wanted = std::getenv("VEREZOD_WIFI_IFACE");
    const std::string wanted_name = wanted != nullptr ? wanted : "";
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        logf("DLNA: cannot list network interfaces: errno %d", errno);
        return std::nullopt;
    }
    const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_name == nullptr) {
            continue;
        }
        // A named interface is taken even when it is down or loopback. Those flags exclude an
        // entry only when no name is given.
        if (!wanted_name.empty()) {
            if (wanted_name != entry->ifa_name) {
                continue;
            }
        } else if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) {
            continue;
        }
        return WifiInterface{entry->ifa_name, text};
    }
    return std::nullopt;
}

} // namespace vz::upnp
