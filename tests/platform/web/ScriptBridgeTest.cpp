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
    const ScriptMessage own{"action", Json::object(), "http://127.0.0.1:8080", {}};
    EXPECT_TRUE(bridge_accepts(own, "http://127.0.0.1:8080/"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(bridge_accepts(own, ""));
    EXPECT_FALSE(bridge_accepts(own, "file:///"));
    for (const char* origin : {"http://127.0.0.1:8081", "http://localhost:8080", "https://127.0.0.1:8080",
                               "null", "", "http://127.0.0.1:8080/"}) {
        SCOPED_TRACE(origin);
        EXPECT_FALSE(
            bridge_accepts(ScriptMessage{"action", Json::object(), origin, {}}, "http://127.0.0.1:8080/"));
    }
    EXPECT_EQ(log.count("dropped"), 8u);
}

TEST(ScriptBridge, MessagesAreMadeOnlyOfBoundedJson) {
    constexpr const char* kBridge = "http://127.0.0.1:8080/";
    constexpr const char* kOrigin = "http://127.0.0.1:8080";
    struct Case {
        const char* what;
        std::string text;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"a dictionary", R"({"action":"start","data":{"id":"7"}})", true},
        {"a text", R"("magnet:?xt=urn:btih:abc")", true},
        {"nested a hundred thousand levels", std::string(100000, '[') + std::string(100000, ']'), false},
        {"larger than the bridge takes", "\"" + std::string(kMaxScriptMessageBytes, 'a') + "\"", false},
        {"no JSON", "{broken", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const std::optional<ScriptMessage> message = script_message("action", kOrigin, c.text, kBridge);
        ASSERT_EQ(message.has_value(), c.delivered);
        if (message) {
            EXPECT_EQ(message->body, Json::parse(c.text));
            EXPECT_EQ(message->text, c.text);
        } else {
            EXPECT_TRUE(log.contains("refused"));
        }
    }
    EXPECT_FALSE(script_message("action", "http://127.0.0.2:8080", "{}", kBridge));
}

} // namespace
} // namespace vz::web
