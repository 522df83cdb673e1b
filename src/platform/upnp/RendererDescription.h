#pragma once

#include "base/Result.h"

#include <string>
#include <string_view>

namespace vz::upnp {

// A renderer found by a search, as its description tells it.
struct RendererDescription {
    std::string friendly_name;
    std::string model_name;
    std::string usn;
    // The description address from the Location header.
    std::string location;
    // Service types as the description names them (version 1 or 2), and their control URLs,
    // already made absolute. A renderer without RenderingControl has both empty.
    std::string av_transport_type;
    std::string av_transport_control_url;
    std::string rendering_control_type;
    std::string rendering_control_control_url;

    // Reads a device description fetched from location. A description without an
    // AVTransport service, or with control URLs on another host, is refused.
    [[nodiscard]] static Result<RendererDescription> parse(std::string_view xml, std::string_view usn,
                                                           std::string_view location);

    // "urn:schemas-upnp-org:service:AVTransport:" and "...:RenderingControl:", versions 1 and 2.
    [[nodiscard]] static bool is_av_transport(std::string_view service_type);
    [[nodiscard]] static bool is_rendering_control(std::string_view service_type);
    // Whether a USN names an AVTransport service (version 1 or 2).
    [[nodiscard]] static bool names_av_transport(std::string_view usn);

    friend bool operator==(const RendererDescription&, const RendererDescription&) = default;
};

} // namespace vz::upnp
