#include "platform/upnp/UpnpUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz::upnp {
namespace {

TEST(UpnpUrl, TakesOnlyPlainHttpUrls) {
    struct Case {
        std::string text;
        std::optional<std::string> normalised;
    };
    const std::vector<Case> cases = {
        {"http://10.0.0.5:49494/description.xml", "http://10.0.0.5:49494/description.xml"},
        {"HTTP://10.0.0.5/d.xml?x=1", "http://10.0.0.5:80/d.xml?x=1"},
        {"http://10.0.0.5:8080", "http://10.0.0.5:8080/"},
        {"https://10.0.0.5/d.xml", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://user@10.0.0.5/d.xml", std::nullopt},
        {"http://10.0.0.5:0/d.xml", std::nullopt},
        {"http://10.0.0.5:70000/d.xml", std::nullopt},
        {"http://10.0.0.5:8a/d.xml", std::nullopt},
        {"http:///d.xml", std::nullopt},
        {"http://10.0.0.5/d xml", std::nullopt},
        {"http://10.0.0.5/d.xml\r\nX: y", std::nullopt},
        {"http://[::1]:80/d.xml", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = UpnpUrl::parse(c.text);
        ASSERT_EQ(url.has_value(), c.normalised.has_value());
        if (url) {
            EXPECT_EQ(url->text(), *c.normalised);
        }
    }
}

TEST(UpnpUrl, JoinsRelativeControlUrlsAndKeepsAbsoluteOnesOnTheSameHost) {
    const auto description = UpnpUrl::parse("http://10.0.0.5:49494/dev/description.xml");
    ASSERT_TRUE(description);
    struct Case {
        std::string control;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"/upnp/control/rendertransport1", "http://10.0.0.5:49494/upnp/control/rendertransport1"},
        {"AVTransport/control", "http://10.0.0.5:49494/AVTransport/control"},
        {"http://10.0.0.5:5000/ctl", "http://10.0.0.5:5000/ctl"},
        {"http://10.0.0.6:49494/ctl", std::nullopt},
        {"//10.0.0.6/ctl", std::nullopt},
        {"https://10.0.0.5/ctl", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"", std::nullopt},
        {"/ctl\r\nHost: evil", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(description->control_url(c.control), c.url);
    }
}

} // namespace
} // namespace vz::upnp
