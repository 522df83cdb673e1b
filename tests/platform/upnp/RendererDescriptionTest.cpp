#include "platform/upnp/RendererDescription.h"

#include "upnp/FakeRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz::upnp {
namespace {

constexpr const char* kLocation = "http://10.0.0.5:49494/description.xml";
constexpr const char* kUsn = "uuid:tv-1::urn:schemas-upnp-org:service:AVTransport:1";

std::string billion_laughs() {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE root [\n<!ENTITY lol \"lol\">\n";
    doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int level = 2; level <= 9; ++level) {
        const std::string previous = "&lol" + std::to_string(level - 1) + ";";
        std::string expansion;
        for (int i = 0; i < 10; ++i) {
            expansion += previous;
        }
        doc += "<!ENTITY lol" + std::to_string(level) + " \"" + expansion + "\">\n";
    }
    doc += "]>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><friendlyName>&lol9;</friendlyName>"
           "<serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
           "<controlURL>/c</controlURL></service></serviceList></device></root>";
    return doc;
}

TEST(RendererDescription, ReadsNamesAndMakesControlUrlsAbsolute) {
    auto description =
        RendererDescription::parse(test::FakeRenderer::description("Living Room"), kUsn, kLocation);
    ASSERT_TRUE(description) << description.error().message;
    EXPECT_EQ(description->friendly_name, "Living Room");
    EXPECT_EQ(description->model_name, "Fake Model");
    EXPECT_EQ(description->usn, kUsn);
    EXPECT_EQ(description->location, kLocation);
    EXPECT_EQ(description->av_transport_type, "urn:schemas-upnp-org:service:AVTransport:1");
    EXPECT_EQ(description->av_transport_control_url, "http://10.0.0.5:49494/upnp/control/AVTransport1");
    EXPECT_EQ(description->rendering_control_type, "urn:schemas-upnp-org:service:RenderingControl:1");
    EXPECT_EQ(description->rendering_control_control_url,
              "http://10.0.0.5:49494/upnp/control/RenderingControl1");
}

TEST(RendererDescription, TakesVersionTwoServicesAndEmbeddedRenderers) {
    auto v2 = RendererDescription::parse(test::FakeRenderer::description("TV2", 2), kUsn, kLocation);
    ASSERT_TRUE(v2) << v2.error().message;
    EXPECT_EQ(v2->av_transport_type, "urn:schemas-upnp-org:service:AVTransport:2");
    EXPECT_EQ(v2->rendering_control_type, "urn:schemas-upnp-org:service:RenderingControl:2");

    const std::string embedded =
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><friendlyName>Hub</friendlyName><deviceList>"
        "<device><friendlyName>Inner TV</friendlyName><modelName>M</modelName><serviceList><service>"
        "<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>avt</controlURL>"
        "</service></serviceList></device></deviceList></device></root>";
    auto inner = RendererDescription::parse(embedded, kUsn, kLocation);
    ASSERT_TRUE(inner) << inner.error().message;
    EXPECT_EQ(inner->friendly_name, "Inner TV");
    EXPECT_EQ(inner->av_transport_control_url, "http://10.0.0.5:49494/avt");
    EXPECT_EQ(inner->rendering_control_control_url, "");
}

TEST(RendererDescription, RefusesHostileAndUnusableDescriptions) {
    struct Case {
        std::string name;
        std::string xml;
    };
    const std::vector<Case> cases = {
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<root><device><friendlyName>&x;</friendlyName><serviceList><service><serviceType>"
         "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/c</controlURL></service>"
         "</serviceList></device></root>"},
        {"external DTD", "<?xml version=\"1.0\"?><!DOCTYPE root SYSTEM \"http://127.0.0.1:9/x.dtd\"><root/>"},
        {"billion laughs", billion_laughs()},
        {"not XML", "<root><device>"},
        {"empty", ""},
        {"no device", "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"/>"},
        {"no AVTransport",
         "<root><device><friendlyName>Speaker</friendlyName><serviceList><service><serviceType>"
         "urn:schemas-upnp-org:service:RenderingControl:1</serviceType><controlURL>/rc</controlURL></service>"
         "</serviceList></device></root>"},
        {"AVTransport version 3", test::FakeRenderer::description("TV3", 3)},
        {"control URL on another host",
         test::FakeRenderer::description("Elsewhere", 1, "http://10.0.0.99:49494/upnp/control/AVTransport1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto description = RendererDescription::parse(c.xml, kUsn, kLocation);
        EXPECT_FALSE(description.has_value());
    }
}

TEST(RendererDescription, RecognisesAvTransportUsnsOfVersionsOneAndTwo) {
    EXPECT_TRUE(RendererDescription::names_av_transport(kUsn));
    EXPECT_TRUE(
        RendererDescription::names_av_transport("uuid:x::urn:schemas-upnp-org:service:AVTransport:2"));
    EXPECT_FALSE(
        RendererDescription::names_av_transport("uuid:x::urn:schemas-upnp-org:service:AVTransport:12"));
    EXPECT_FALSE(RendererDescription::names_av_transport("uuid:x::upnp:rootdevice"));
    EXPECT_FALSE(RendererDescription::names_av_transport("uuid:x"));
}

} // namespace
} // namespace vz::upnp
