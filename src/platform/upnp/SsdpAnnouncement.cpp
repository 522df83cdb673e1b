#include "platform/upnp/SsdpAnnouncement.h"

#include "base/Log.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/upnp/SsdpMessage.h"
#include "platform/upnp/UpnpUrl.h"

namespace vz::upnp {

std::optional<SsdpAnnouncement> SsdpAnnouncement::from_datagram(std::string_view datagram,
                                                                std::string_view sender) {
    SsdpMessage message = SsdpMessage::parse(datagram);
    if (message.kind == SsdpMessage::Kind::Other || message.usn.empty() ||
        !RendererDescription::names_av_transport(message.usn)) {
        return std::nullopt;
    }
    if (message.kind == SsdpMessage::Kind::Notify) {
        // Most renderers send no Location with a byebye; the USN alone names the one that left.
        if (message.nts == "ssdp:byebye") {
            return SsdpAnnouncement{Kind::Byebye, std::move(message.usn), "", std::string(sender)};
        }
        if (message.nts != "ssdp:alive" || !RendererDescription::is_av_transport(message.nt)) {
            return std::nullopt;
        }
    }
    if (message.location.empty()) {
        return std::nullopt;
    }
    // A host may only announce descriptions of its own: anything else would let one host send
    // us to fetch from another, or pass for another host's renderer.
    const auto location = UpnpUrl::parse(message.location);
    if (!location || location->host != sender) {
        logf("DLNA: description address %.200s from %.*s refused", message.location.c_str(),
             static_cast<int>(sender.size()), sender.data());
        return std::nullopt;
    }
    return SsdpAnnouncement{Kind::Alive, std::move(message.usn), std::move(message.location),
                            std::string(sender)};
}

} // namespace vz::upnp
