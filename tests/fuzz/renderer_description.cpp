// A renderer's device description as fetched from the address its SSDP answer gave.
#include "FuzzCheck.h"
#include "platform/upnp/RendererDescription.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const auto description = vz::upnp::RendererDescription::parse(
        xml, "uuid:renderer::urn:schemas-upnp-org:service:AVTransport:1", "http://127.0.0.1:49152/description.xml");
    if (description) {
        FUZZ_CHECK(vz::upnp::RendererDescription::is_av_transport(description->av_transport_type));
        // Control requests go to the renderer's own host only.
        const std::string_view control = description->av_transport_control_url;
        constexpr std::string_view kHost = "http://127.0.0.1";
        FUZZ_CHECK(control.starts_with(kHost));
        FUZZ_CHECK(control.size() == kHost.size() || control[kHost.size()] == ':' || control[kHost.size()] == '/');
        FUZZ_CHECK(description->rendering_control_type.empty() ==
                   description->rendering_control_control_url.empty());
    }
    return 0;
}
