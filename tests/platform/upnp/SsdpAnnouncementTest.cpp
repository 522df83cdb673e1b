#include "platform/upnp/SsdpAnnouncement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz::upnp {
namespace {

const std::string kUsn = "uuid:tv::urn:schemas-upnp-org:service:AVTransport:1";
const std::string kType = "urn:schemas-upnp-org:service:AVTransport:1";

std::string notify(const std::string& nt, const std::string& nts, const std::string& usn,
                   const std::string& location) {
    std::string datagram = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n";
    if (!location.empty()) {
        datagram += "LOCATION: " + location + "\r\n";
    }
    return datagram + "NT: " + nt + "\r\nNTS: " + nts + "\r\nUSN: " + usn + "\r\n\r\n";
}

std::string answer(const std::string& usn, const std::string& location) {
    return "HTTP/1.1 200 OK\r\nLOCATION: " + location + "\r\nUSN: " + usn + "\r\n\r\n";
}

TEST(SsdpAnnouncement, KeepsOnlyWhatTheSenderMayAnnounce) {
    using Kind = SsdpAnnouncement::Kind;
    struct Case {
        const char* name;
        std::string datagram;
        std::optional<SsdpAnnouncement> expected;
    };
    const std::string own = "http://10.0.0.5:1400/d.xml";
    const std::vector<Case> cases = {
        {"answer", answer(kUsn, own), SsdpAnnouncement{Kind::Alive, kUsn, own, "10.0.0.5"}},
        {"alive", notify(kType, "ssdp:alive", kUsn, own),
         SsdpAnnouncement{Kind::Alive, kUsn, own, "10.0.0.5"}},
        {"byebye without location", notify(kType, "ssdp:byebye", kUsn, ""),
         SsdpAnnouncement{Kind::Byebye, kUsn, "", "10.0.0.5"}},
        {"location on another host", answer(kUsn, "http://10.0.0.6:1400/d.xml"), std::nullopt},
        {"location by name", answer(kUsn, "http://tv.local:1400/d.xml"), std::nullopt},
        {"location not http", answer(kUsn, "file:///etc/passwd"), std::nullopt},
        {"no location", answer(kUsn, ""), std::nullopt},
        {"no usn", answer("", own), std::nullopt},
        {"usn of another service", answer("uuid:tv::upnp:rootdevice", own), std::nullopt},
        {"alive of another type", notify("upnp:rootdevice", "ssdp:alive", kUsn, own), std::nullopt},
        {"unknown nts", notify(kType, "ssdp:update", kUsn, own), std::nullopt},
        {"byebye of another service", notify(kType, "ssdp:byebye", "uuid:tv::upnp:rootdevice", ""),
         std::nullopt},
        {"a search", "M-SEARCH * HTTP/1.1\r\nUSN: " + kUsn + "\r\nLOCATION: " + own + "\r\n\r\n",
         std::nullopt},
        {"garbage", std::string("\0\xff\r\n\r\n", 6), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SsdpAnnouncement::from_datagram(c.datagram, "10.0.0.5"), c.expected);
    }
}

} // namespace
} // namespace vz::upnp
