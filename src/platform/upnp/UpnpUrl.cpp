/*
 * Parses the http URLs that renderers announce into host, port and path, and resolves service
 * control URLs against them. parse matches the scheme without regard to case, lower-cases the
 * host, keeps path and query, drops the fragment, and refuses user parts, bracketed hosts and bad
 * ports. control_url re-parses an absolute URL and requires the same host, or appends a relative
 * one to origin().
 */
#include "platform/upnp/UpnpUrl.h"

#include "base/Text.h"

namespace vz::upnp {

namespace {

bool has_unsafe_characters(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, every control byte and DEL count as unsafe; bytes above 0x7f pass.
        if (byte <= 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

bool has_scheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    // Only the characters before the first colon are checked, so "ctl?a=b:c" has no scheme but
    // "urn:x" has one.
    for (const char c : text.substr(0, colon)) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '+' || c == '-' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string UpnpUrl::origin() const {
    return "http://" + host + ":" + std::to_string(port);
}

std::optional<UpnpUrl> UpnpUrl::parse(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    if (text.size() <= scheme.size() || ascii_lower(text.substr(0, scheme.size())) != scheme ||
        has_unsafe_characters(text)) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(scheme.size());
    const auto path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    UpnpUrl url;
    if (path_start != std::string_view::npos) {
        std::string_view path = rest.substr(path_start);
        if (const auto fragment = path.find('#'); fragment != std::string_view::npos) {
            path = path.substr(0, fragment);
        }
        url.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
    }
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        authority.find('[') != std::string_view::npos) {
        return std::nullopt;
    }
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        // The port may have at most five digits and must lie from 1 to 65535: "00080" reads as 80,
        // while "0" and "70000" are refused.
        if (port.empty() || port.size() > 5) {
            return std::nullopt;
        }
        int value = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) {
            return std::nullopt;
        }
        url.port = value;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) {
        return std::nullopt;
    }
    url.host = ascii_lower(authority);
    return url;
}

std::optional<std::string> UpnpUrl::control_url(std::string_view control) const {
    if (control.empty() || has_unsafe_characters(control)) {
        return std::nullopt;
    }
    if (has_scheme(control)) {
        const auto absolute = parse(control);
        // Only the host is compared, so a control URL on another port of the same host is
        // accepted.
        if (!absolute || absolute->host != host) {
            return std::nullopt;
        }
        return absolute->text();
    }
    if (control.substr(0, 2) == "//") {
        // A network-path reference names a host of its own; treat it as absolute.
        return std::nullopt;
    }
    return control.front() == '/' ? origin() + std::string(control) : origin() + "/" + std::string(control);
}

} // namespace vz::upnp
