#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz::upnp {

// An http URL as renderers announce them: numeric port, no user part.
struct UpnpUrl {
    std::string host;
    int port{80};
    // Path and query, starting with "/".
    std::string path{"/"};

    // "http://host:port".
    [[nodiscard]] std::string origin() const;
    [[nodiscard]] std::string text() const { return origin() + path; }

    // Only plain http URLs with a host are taken; anything with blanks or control characters,
    // a user part or a bad port is refused.
    [[nodiscard]] static std::optional<UpnpUrl> parse(std::string_view text);

    // A service's control URL from a description read at this URL: a relative one is joined to
    // this scheme, host and port; an absolute one is taken only when it names the same host.
    [[nodiscard]] std::optional<std::string> control_url(std::string_view control) const;
};

} // namespace vz::upnp
