#pragma once

#include <optional>
#include <string>

namespace vz::upnp {

// The network interface that faces the TVs, and its IPv4 address.
struct WifiInterface {
    std::string name;
    std::string address;

    // VEREZOD_WIFI_IFACE names the interface (the local server reads the same variable);
    // without it, the first interface that is up, is not loopback and has an IPv4 address.
    [[nodiscard]] static std::optional<WifiInterface> find();
};

} // namespace vz::upnp
