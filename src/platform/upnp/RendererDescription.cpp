/*
 * Reads a device description into a RendererDescription. The location must parse as an http URL,
 * and the XML must have a root element named root with a device in it. The renderer is the first
 * device, root or embedded, that offers AVTransport version 1 or 2. Its names and service types
 * are taken as written, and its control URLs are resolved against the location. RenderingControl
 * is optional; without it those fields stay empty, which RendererControl treats as no such
 * service.
 */
#include "platform/upnp/RendererDescription.h"

#include "platform/upnp/UpnpUrl.h"
#include "platform/upnp/XmlDocument.h"

#include <optional>

namespace vz::upnp {

namespace {

constexpr std::string_view kAvTransportPrefix = "urn:schemas-upnp-org:service:AVTransport:";
constexpr std::string_view kRenderingControlPrefix = "urn:schemas-upnp-org:service:RenderingControl:";
// Embedded devices nest; a description deeper than this is not a renderer's.
constexpr int kMaxDeviceDepth = 4;

// Exact match only: "1.0", "3" and an empty version are refused.
bool is_known_version(std::string_view version) {
    return version == "1" || version == "2";
}

bool is_service(std::string_view type, std::string_view prefix) {
    // Something must follow the prefix: "...:AVTransport:2" passes, while the bare prefix fails
    // the size check.
    return type.size() > prefix.size() && type.substr(0, prefix.size()) == prefix &&
           is_known_version(type.substr(prefix.size()));
}

struct ServiceEntry {
    std::string type;
    std::string control_url;
};

struct DeviceServices {
    XmlElement device;
    std::optional<ServiceEntry> av_transport;
    std::optional<ServiceEntry> rendering_control;
};

DeviceServices services_of(const XmlElement& device) {
    DeviceServices found{device, std::nullopt, std::nullopt};
    // The first service of each kind wins and later duplicates are ignored; an entry is taken even
    // when its controlURL is empty, and parse then judges that URL.
    for (const XmlElement& service : device.child("serviceList").children("service")) {
        ServiceEntry entry{service.child_text("serviceType"), service.child_text("controlURL")};
        if (!found.av_transport && RendererDescription::is_av_transport(entry.type)) {
            found.av_transport = entry;
        } else if (!found.rendering_control && RendererDescription::is_rendering_control(entry.type)) {
            found.rendering_control = entry;
        }
    }
    return found;
}

// The first device, the root one or an embedded one, that offers AVTransport.
std::optional<DeviceServices> find_renderer(const XmlElement& device, int depth) {
    DeviceServices services = services_of(device);
    if (services.av_transport) {
        return services;
    }
    if (depth >= kMaxDeviceDepth) {
        return std::nullopt;
    }
    for (const XmlElement& embedded : device.child("deviceList").children("device")) {
        if (auto found = find_renderer(embedded, depth + 1)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

bool RendererDescription::is_av_transport(std::string_view service_type) {
    return is_service(service_type, kAvTransportPrefix);
}

bool RendererDescription::is_rendering_control(std::string_view service_type) {
    return is_service(service_type, kRenderingControlPrefix);
}

bool RendererDescription::names_av_transport(std::string_view usn) {
    const auto at = usn.find(kAvTransportPrefix);
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = usn.substr(at + kAvTransportPrefix.size());
    // Unlike is_service, text may follow the version because only the leading digits are taken:
    // "AVTransport:1::x" passes, "AVTransport:12" fails, and a letter right after the prefix gives
    // an empty version, which fails.
    const auto digits = rest.find_first_not_of("0123456789");
    return is_known_version(rest.substr(0, digits));
}

Result<RendererDescription> RendererDescription::parse(std::string_view xml, std::string_view usn,
                                                       std::string_view location) {
    // The location is checked before the XML, so a bad address fails with code 1 without any
    // parsing; XML errors pass through as they are.
    const auto base = UpnpUrl::parse(location);
    if (!base) {
        return Error{1, "description address is not an http URL"};
    }
    auto document = XmlDocument::parse(xml);
    if (!document) {
        return document.error();
    }
    const XmlElement root = document->root();
    if (root.name() != "root" || !root.child("device")) {
        return Error{3, "description has no device"};
    }
    const auto renderer = find_renderer(root.child("device"), 0);
    if (!renderer) {
        return Error{4, "description has no AVTransport service"};
    }
    RendererDescription description;
    description.friendly_name = renderer->device.child_text("friendlyName");
    description.model_name = renderer->device.child_text("modelName");
    description.usn = usn;
    description.location = location;
    description.av_transport_type = renderer->av_transport->type;
    const auto av_transport_url = base->control_url(renderer->av_transport->control_url);
    // An AVTransport control URL that cannot be resolved rejects the whole description, while a
    // RenderingControl one only leaves the volume fields empty.
    if (!av_transport_url) {
        return Error{5, "AVTransport control URL refused"};
    }
    description.av_transport_control_url = *av_transport_url;
    if (renderer->rendering_control) {
        const auto rendering_url = base->control_url(renderer->rendering_control->control_url);
        if (rendering_url) {
            description.rendering_control_type = renderer->rendering_control->type;
            description.rendering_control_control_url = *rendering_url;
        }
    }
    return description;
}

} // namespace vz::upnp
