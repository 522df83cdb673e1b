#pragma once

#include <optional>
#include <string>

namespace vz::http {

// The IPv4 address that devices on the local network reach us at: of the interface named by
// VEREZOD_WIFI_IFACE when that is set, else of the first interface that is up, is not
// loopback and has an IPv4 address. Nothing when there is none.
[[nodiscard]] std::optional<std::string> wifi_ipv4_address();

} // namespace vz::http
