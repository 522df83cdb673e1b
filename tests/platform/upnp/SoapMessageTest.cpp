#include "platform/upnp/SoapMessage.h"

#include "platform/upnp/DidlLite.h"

#include <gtest/gtest.h>

namespace vz::upnp {
namespace {

TEST(SoapMessage, BuildsTheEnvelopeAndActionHeader) {
    const SoapMessage seek{"urn:schemas-upnp-org:service:AVTransport:1",
                           "Seek",
                           {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "00:01:05"}}};
    EXPECT_EQ(seek.soap_action(), "\"urn:schemas-upnp-org:service:AVTransport:1#Seek\"");
    EXPECT_EQ(seek.envelope(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                               "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                               "<u:Seek xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                               "<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>00:01:05</Target>"
                               "</u:Seek></s:Body></s:Envelope>\r\n");
}

TEST(SoapMessage, EscapesTheVideoMetadataTwice) {
    const std::string url = "http://10.0.0.2:7100/abc?a=1&b=<2>";
    const std::string didl = DidlLite::video_item(url);
    EXPECT_EQ(didl, "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:sec=\"http://www.sec.co.kr/\">"
                    "<item id=\"f-0\" parentID=\"0\" restricted=\"0\"><dc:title>Video</dc:title>"
                    "<dc:creator>Anonymous</dc:creator><upnp:class>object.item.videoItem</upnp:class>"
                    "<res protocolInfo=\"http-get:*:video/*:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                    "DLNA.ORG_FLAGS=01700000000000000000000000000000\" sec:URIType=\"public\">"
                    "http://10.0.0.2:7100/abc?a=1&amp;b=&lt;2&gt;</res></item></DIDL-Lite>");

    const SoapMessage set_uri{"urn:schemas-upnp-org:service:AVTransport:1",
                              "SetAVTransportURI",
                              {{"InstanceID", "0"}, {"CurrentURI", url}, {"CurrentURIMetaData", didl}}};
    const std::string envelope = set_uri.envelope();
    EXPECT_NE(envelope.find("<CurrentURI>http://10.0.0.2:7100/abc?a=1&amp;b=&lt;2&gt;</CurrentURI>"),
              std::string::npos);
    EXPECT_NE(envelope.find("<CurrentURIMetaData>&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/"
                            "DIDL-Lite/&quot;"),
              std::string::npos);
    EXPECT_NE(envelope.find("a=1&amp;amp;b=&amp;lt;2&amp;gt;&lt;/res&gt;"), std::string::npos);

    // What a renderer reads back is the metadata itself.
    auto values = SoapMessage::parse_reply(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:SetAVTransportURIResponse xmlns:u=\"x\"><Echo>" +
            SoapMessage::escape(didl) + "</Echo></u:SetAVTransportURIResponse></s:Body></s:Envelope>",
        "SetAVTransportURI");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at("Echo"), didl);
}

TEST(SoapMessage, ReadsRepliesAndFaults) {
    auto values = SoapMessage::parse_reply(
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetPositionInfoResponse xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
        "<Track>1</Track><TrackDuration>0:02:00</TrackDuration><RelTime> 0:01:06.017 </RelTime>"
        "</u:GetPositionInfoResponse></s:Body></s:Envelope>",
        "GetPositionInfo");
    ASSERT_TRUE(values) << values.error().message;
    EXPECT_EQ(values->at("TrackDuration"), "0:02:00");
    EXPECT_EQ(values->at("RelTime"), "0:01:06.017");

    const std::string fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError>"
        "<errorCode>701</errorCode><errorDescription>Transition not available</errorDescription>"
        "</UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    EXPECT_EQ(SoapMessage::fault_text(fault), "701 Transition not available");
    EXPECT_FALSE(SoapMessage::parse_reply(fault, "Play"));
    EXPECT_FALSE(SoapMessage::parse_reply(values.has_value() ? "<a/>" : "", "Play"));
    EXPECT_FALSE(
        SoapMessage::parse_reply("<s:Envelope><s:Body><u:PauseResponse/></s:Body></s:Envelope>", "Play"));
    EXPECT_FALSE(SoapMessage::parse_reply("not xml", "Play"));
}

} // namespace
} // namespace vz::upnp
