#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz::upnp {

// A renderer's search answer or announcement that passed every check a datagram can pass on
// its own. The socket's thread makes these, so that nothing else reaches the main loop.
struct SsdpAnnouncement {
    enum class Kind { Alive, Byebye };

    Kind kind{Kind::Alive};
    // Names an AVTransport service.
    std::string usn;
    // The description address, on the sender's own host; empty for a byebye.
    std::string location;
    // The IPv4 address the datagram came from.
    std::string sender;

    // Search answers and "ssdp:alive" announcements of AVTransport renderers whose description
    // address names the sender, and byebyes of AVTransport USNs; nothing for anything else.
    [[nodiscard]] static std::optional<SsdpAnnouncement> from_datagram(std::string_view datagram,
                                                                       std::string_view sender);

    friend bool operator==(const SsdpAnnouncement&, const SsdpAnnouncement&) = default;
};

} // namespace vz::upnp
