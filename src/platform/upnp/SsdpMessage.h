#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz::upnp {

// One SSDP datagram as renderers send them: a search answer or an announcement.
struct SsdpMessage {
    enum class Kind { SearchAnswer, Notify, Other };

    Kind kind{Kind::Other};
    std::string usn;
    std::string location;
    std::string nt;
    std::string nts;

    [[nodiscard]] static SsdpMessage parse(std::string_view datagram);

    // The discovery request for renderers with an AVTransport:1 service.
    [[nodiscard]] static std::string search_request(std::string_view user_agent);

    // A header's value found without regard to case, ending at the line end; absent when missing.
    [[nodiscard]] static std::optional<std::string> header(std::string_view datagram, std::string_view name);
};

} // namespace vz::upnp
