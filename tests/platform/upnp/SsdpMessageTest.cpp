#include "platform/upnp/SsdpMessage.h"

#include <gtest/gtest.h>

namespace vz::upnp {
namespace {

TEST(SsdpMessage, SearchRequestIsByteExact) {
    EXPECT_EQ(SsdpMessage::search_request("Linux/6 UPnP/1.0 Verezod/3.0"),
              "M-SEARCH * HTTP/1.1\r\n"
              "HOST: 239.255.255.250:1900\r\n"
              "MAN: \"ssdp:discover\"\r\n"
              "MX: 3\r\n"
              "ST: urn:schemas-upnp-org:service:AVTransport:1\r\n"
              "USER-AGENT: Linux/6 UPnP/1.0 Verezod/3.0\r\n"
              "\r\n");
}

TEST(SsdpMessage, ReadsAnswersAndAnnouncementsWithoutRegardToCase) {
    const SsdpMessage answer =
        SsdpMessage::parse("HTTP/1.1 200 OK\r\n"
                           "location:http://10.0.0.5:1400/xml/d.xml  \r\n"
                           "Usn: uuid:abc::urn:schemas-upnp-org:service:AVTransport:1\r\n"
                           "\r\n"
                           "USN: ignored-after-the-blank-line\r\n");
    EXPECT_EQ(answer.kind, SsdpMessage::Kind::SearchAnswer);
    EXPECT_EQ(answer.location, "http://10.0.0.5:1400/xml/d.xml");
    EXPECT_EQ(answer.usn, "uuid:abc::urn:schemas-upnp-org:service:AVTransport:1");

    const SsdpMessage notify =
        SsdpMessage::parse("NOTIFY * HTTP/1.1\nNT: urn:schemas-upnp-org:service:AVTransport:2\n"
                           "NTS: ssdp:byebye\nUSN: uuid:abc\n\n");
    EXPECT_EQ(notify.kind, SsdpMessage::Kind::Notify);
    EXPECT_EQ(notify.nt, "urn:schemas-upnp-org:service:AVTransport:2");
    EXPECT_EQ(notify.nts, "ssdp:byebye");
    EXPECT_EQ(notify.location, "");

    // Our own search comes back by multicast loopback and is nothing to act on.
    EXPECT_EQ(SsdpMessage::parse(SsdpMessage::search_request("x")).kind, SsdpMessage::Kind::Other);
    EXPECT_EQ(SsdpMessage::parse("").kind, SsdpMessage::Kind::Other);
}

} // namespace
} // namespace vz::upnp
