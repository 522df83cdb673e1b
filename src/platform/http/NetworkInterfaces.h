#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace vz::http {

// The IPv4 address that devices on the local network reach us at: of the interface named by
// VEREZOD_WIFI_IFACE when that is set, else of the first interface that is up, is neither
// loopback nor a point-to-point link (a VPN tunnel), and has an IPv4 address. Nothing when
// there is none.
[[nodiscard]] std::optional<std::string> wifi_ipv4_address();

// Whether the address is this host's loopback (127.0.0.0/8, ::1, or ::ffff:127.x.y.z).
[[nodiscard]] bool is_loopback(const sockaddr* address);

// Whether only this host or its own link reaches the address: loopback, link-local
// (169.254.0.0/16, fe80::/10) and the unspecified address, which connects to this host; an
// IPv4 address mapped into IPv6 counts as itself.
[[nodiscard]] bool is_local_only(const sockaddr* address);

// The same for the host of a URL: "localhost" and its subdomains, and numeric addresses in any
// form the resolver reads ("127.1", "[::1]"). Other names are not looked up: false.
[[nodiscard]] bool is_local_only_host(std::string_view host);

// The host of a URL as written ("[::1]" keeps its brackets); nothing for text that is no URL.
[[nodiscard]] std::optional<std::string> host_of_url(const std::string& url);

// Whether the host of a URL, as written, is local only (see is_local_only_host); false for text
// that is no URL.
[[nodiscard]] bool is_local_only_url(const std::string& url);

// Whether a host may lead to this host or its link: its name as written, or any address that it
// resolves to now. A host that does not resolve counts as local, since it cannot be judged.
// Blocks on the name look-up.
[[nodiscard]] bool may_reach_local_only(std::string_view host);

// Whether the address and port are those of the host and port now (numeric or looked up).
// Blocks on the name look-up.
[[nodiscard]] bool is_address_of(const sockaddr* address, std::string_view host, long port);

} // namespace vz::http
