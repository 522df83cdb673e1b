// One SSDP datagram as it comes off the socket: the message reader, and the checks the
// socket's thread makes before anything reaches the renderer search.
#include "FuzzCheck.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/upnp/SsdpAnnouncement.h"
#include "platform/upnp/SsdpMessage.h"
#include "platform/upnp/UpnpUrl.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const auto message = vz::upnp::SsdpMessage::parse(datagram);
    for (const auto* value : {&message.usn, &message.location, &message.nt, &message.nts}) {
        FUZZ_CHECK(value->size() <= datagram.size());
        FUZZ_CHECK(value->find('\n') == std::string_view::npos);
    }
    if (message.kind == vz::upnp::SsdpMessage::Kind::Other) {
        FUZZ_CHECK(message.usn.empty() && message.location.empty());
    }

    constexpr std::string_view kSender = "127.0.0.1";
    const auto announcement = vz::upnp::SsdpAnnouncement::from_datagram(datagram, kSender);
    if (announcement) {
        FUZZ_CHECK(announcement->sender == kSender);
        FUZZ_CHECK(vz::upnp::RendererDescription::names_av_transport(announcement->usn));
        if (announcement->kind == vz::upnp::SsdpAnnouncement::Kind::Alive) {
            // Only descriptions on the sender's own host are ever fetched.
            const auto location = vz::upnp::UpnpUrl::parse(announcement->location);
            FUZZ_CHECK(location.has_value() && location->host == kSender);
        } else {
            FUZZ_CHECK(announcement->location.empty());
        }
    }
    return 0;
}
