/*
 * Classifies socket addresses and URL hosts by who can reach them, and finds the IPv4 address at
 * which other devices on the network reach this host. Every check ends in reach_of, which sorts an
 * IPv4 or IPv6 address into loopback, this host, its link, or anywhere; an IPv4 address inside
 * IPv6 counts as itself. A host string first loses its IPv6 brackets. It is then matched as a
 * localhost name, parsed as a numeric address only, or resolved through getaddrinfo, which blocks.
 * The resolver's lists are held by unique pointers, so they are freed on every return path.
 */
#include "platform/http/NetworkInterfaces.h"

#include "platform/http/CurlEasy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace vz::http {

namespace {

// Lets unique_ptr free a getifaddrs list with freeifaddrs, as AddrinfoDeleter does below with
// freeaddrinfo.
struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const noexcept { freeifaddrs(list); }
};
struct AddrinfoDeleter {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
using AddrinfoPtr = std::unique_ptr<addrinfo, AddrinfoDeleter>;

// The host without the brackets of an IPv6 address.
std::string bare_host(std::string_view host) {
    // Only a host wrapped in both brackets is unwrapped: "[::1]" becomes "::1", while "[::1" or a
    // lone "[" stays as written.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return std::string(host);
}

// The addresses of a host: numeric forms only, or names too through the resolver. Null when it
// has none.
AddrinfoPtr look_up(const std::string& host, bool names) {
    addrinfo hints{};
    // AI_NUMERICHOST makes the resolver take numeric forms only and never query for a name.
    // SOCK_STREAM keeps the list to stream entries, so an address is not repeated for each socket
    // type.
    hints.ai_flags = names ? 0 : AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed look-up and an empty result both give null, which any_local_only reads as false.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return nullptr;
    }
    return AddrinfoPtr(found);
}

bool any_local_only(const AddrinfoPtr& found) {
    // Any single local-only address is enough, so a name that resolves to both a public and a
    // loopback address counts as local.
    for (const addrinfo* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
        if (is_local_only(entry->ai_addr)) {
            return true;
        }
    }
    return false;
}

// Whether a socket address has the address of a looked-up one, and the given port.
bool is_endpoint(const sockaddr* address, const sockaddr* looked_up, long port) {
    // Addresses match only within one family, so IPv4 never matches an IPv4-mapped IPv6 address.
    // The port comes from the given address alone, because the looked-up ones were resolved with
    // no service.
    if (address->sa_family == AF_INET && looked_up->sa_family == AF_INET) {
        sockaddr_in given{};
        sockaddr_in found{};
        std::memcpy(&given, address, sizeof given);
        std::memcpy(&found, looked_up, sizeof found);
        return given.sin_addr.s_addr == found.sin_addr.s_addr && ntohs(given.sin_port) == port;
    }
    if (address->sa_family == AF_INET6 && looked_up->sa_family == AF_INET6) {
        sockaddr_in6 given{};
        sockaddr_in6 found{};
        std::memcpy(&given, address, sizeof given);
        std::memcpy(&found, looked_up, sizeof found);
        return std::memcmp(&given.sin6_addr, &found.sin6_addr, sizeof given.sin6_addr) == 0 &&
               ntohs(given.sin6_port) == port;
    }
    return false;
}

// Who reaches an address: this host alone (its loopback, or the unspecified address, which as a
// destination is this host), its link, or anyone.
enum class Reach { Loopback, Host, Link, Anywhere };

// How far an IPv4 address (host byte order) reaches.
Reach reach_of_v4(std::uint32_t address) {
    const std::uint32_t first_octet = address >> 24;
    if (first_octet == 127) {
        return Reach::Loopback;
    }
    if (first_octet == 0) {
        return Reach::Host;
    }
    if ((address & 0xFFFF0000u) == 0xA9FE0000u) {
        return Reach::Link;
    }
    return Reach::Anywhere;
}

Reach reach_of(const sockaddr* address) {
    // A null address counts as reachable by anyone, so both is_loopback and is_local_only answer
    // false for it.
    if (address == nullptr) {
        return Reach::Anywhere;
    }
    if (address->sa_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, address, sizeof v4);
        return reach_of_v4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, address, sizeof v6);
        const in6_addr& bytes = v6.sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&bytes)) {
            return Reach::Loopback;
        }
        if (IN6_IS_ADDR_UNSPECIFIED(&bytes)) {
            return Reach::Host;
        }
        if (IN6_IS_ADDR_LINKLOCAL(&bytes)) {
            return Reach::Link;
        }
        if (IN6_IS_ADDR_V4MAPPED(&bytes) || IN6_IS_ADDR_V4COMPAT(&bytes)) {
            std::uint32_t v4 = 0;
            std::memcpy(&v4, &bytes.s6_addr[12], sizeof v4);
            return reach_of_v4(ntohl(v4));
        }
    }
    // Other families, and IPv6 addresses that match none of the checks above, reach anyone.
    return Reach::Anywhere;
}

} // namespace

std::optional<std::string> wifi_ipv4_address() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
    const char* wanted = std::getenv("VEREZOD_WIFI_IFACE");
    // An empty variable counts as unset. A named interface is taken even when it is loopback or
    // point-to-point, as long as it is up and has IPv4.
    const bool named = wanted != nullptr && wanted[0] != '\0';
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_name == nullptr) {
            continue;
        }
        if ((entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        if (named) {
            if (std::string_view(entry->ifa_name) != wanted) {
                continue;
            }
        } else if ((entry->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) != 0) {
            // A tunnel's far side is not on the local network, and neither are its TVs.
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        // The first interface that passes in getifaddrs order wins. If formatting fails, the walk
        // moves on to the next interface.
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            return std::string(text);
        }
    }
    return std::nullopt;
}

bool is_loopback(const sockaddr* address) {
    return reach_of(address) == Reach::Loopback;
}

bool is_local_only(const sockaddr* address) {
    return reach_of(address) != Reach::Anywhere;
}

bool is_local_only_host(std::string_view host) {
    const std::string text = bare_host(host);
    std::string lower;
    // Case is folded for ASCII only, so "LocalHost" and "a.LOCALHOST." both match; the
    // trailing-dot forms are accepted as well.
    for (const char c : text) {
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (lower == "localhost" || lower.ends_with(".localhost") || lower == "localhost." ||
        lower.ends_with(".localhost.")) {
        return true;
    }
    // Numeric forms only, as the resolver reads them ("127.1" and "0x7f.1" included); names are
    // judged by the address they are connected to.
    return any_local_only(look_up(text, false));
}

std::optional<std::string> host_of_url(const std::string& url) {
    auto parts = url_parts(url);
    if (!parts) {
        return std::nullopt;
    }
    return std::move(parts->host);
}

// Text that url_parts rejects gives false; the brackets of an IPv6 host are removed later by
// is_local_only_host.
bool is_local_only_url(const std::string& url) {
    const auto host = host_of_url(url);
    return host && is_local_only_host(*host);
}

bool may_reach_local_only(std::string_view host) {
    if (is_local_only_host(host)) {
        return true;
    }
    // The answer reflects the resolver at this moment. A failed look-up returns true, erring
    // toward local.
    const AddrinfoPtr found = look_up(bare_host(host), true);
    return !found || any_local_only(found);
}

bool is_address_of(const sockaddr* address, std::string_view host, long port) {
    if (address == nullptr) {
        return false;
    }
    // A host that does not resolve gives an empty list, so the loop finds nothing and the result
    // is false.
    const AddrinfoPtr found = look_up(bare_host(host), true);
    for (const addrinfo* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
        if (is_endpoint(address, entry->ai_addr, port)) {
            return true;
        }
    }
    return false;
}

} // namespace vz::http
