#include "platform/web/ScriptBridge.h"

#include "base/Log.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz::web {
namespace {

TEST(ScriptBridge, OriginsAreWrittenAsPagesWriteThem) {
    struct Case {
        const char* url;
        std::optional<std::string> origin;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTP://Example.COM/Path?q#f", "http://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:443/x", "https://example.com"},
        {"https://example.com:80/x", "https://example.com:80"},
        {"http://example.com:0080/", "http://example.com"},
        {"http://user:secret@example.com:81/", "http://example.com:81"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://[::1]/", "http://[::1]"},
        {"http://example.com?a=b@c:1", "http://example.com"},
        {"http://example.com:8x/", std::nullopt},
        {"http:///path", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript://example.com/", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(origin_of(c.url), c.origin);
    }
}

TEST(ScriptBridge, AcceptsOnlyTheBridgeOrigin) {
    LogCapture log;
    const ScriptMessage own{"action", Json::object(), "http://127.0.0.1:8080"};
    EXPECT_TRUE(bridge_accepts(own, "http://127.0.0.1:8080/"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(bridge_accepts(own, ""));
    EXPECT_FALSE(bridge_accepts(own, "file:///"));
    for (const char* origin : {"http://127.0.0.1:8081", "http://localhost:8080", "https://127.0.0.1:8080",
                               "null", "", "http://127.0.0.1:8080/"}) {
        SCOPED_TRACE(origin);
        EXPECT_FALSE(
            bridge_accepts(ScriptMessage{"action", Json::object(), origin}, "http://127.0.0.1:8080/"));
    }
    EXPECT_EQ(log.count("dropped"), 8u);
}

TEST(ScriptBridge, LogExcerptsAreShortAndCutBetweenCharacters) {
    EXPECT_EQ(log_excerpt("short"), "short");
    EXPECT_EQ(log_excerpt(std::string(kLogExcerptBytes, 'a')), std::string(kLogExcerptBytes, 'a'));
    // Three-byte characters: the cut falls inside one, which is left out whole.
    std::string wide;
    for (int i = 0; i < 300; ++i) {
        wide += "\xE4\xB8\xAD";
    }
    const std::string excerpt = log_excerpt(wide);
    EXPECT_EQ(excerpt, wide.substr(0, 510) + "… (900 bytes)");
    EXPECT_TRUE(is_valid_utf8(excerpt));
}

} // namespace
} // namespace vz::web
