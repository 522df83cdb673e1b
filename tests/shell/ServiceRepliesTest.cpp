#include "ShellFixture.h"

#include "base/Log.h"
#include "platform/ui/AlertScreen.h"

#include <functional>

namespace vz {
namespace {

class ServiceRepliesTest : public test::ShellFixture {
protected:
    // A new app and cookie store; the calls the last app left waiting fail first, so that no
    // answer meant for this app reaches that one.
    void relaunch() {
        while (m_app && m_service.fail("")) {
        }
        settle();
        m_app.reset();
        m_pool = std::make_shared<test::ScriptedProcessPool>(m_ui.loop);
        launch();
    }

    AlertScreen* alert() { return dynamic_cast<AlertScreen*>(root().presented_screen()); }

    // The shell on top with the kit set up, and the exchange of a kit token under way.
    void start_sign_in() {
        close_splash();
        ASSERT_TRUE(m_service.answer("client/check_update", 200, R"({"code":0})"));
        settle();
        m_app->login_kit.complete_init();
        settle();
        shell().go_login();
        settle();
        m_app->login_kit.report("600001");
        m_app->login_kit.report("600000", "ok-7f3a9c1e55");
        settle();
    }
};

// Every reply of the service's API is outside input: one nested far deeper than any reply needs
// would overflow the stack wherever it is copied or dumped, and one of hundreds of megabytes would
// hold the main thread and its memory. Both are refused before anything reads them.
TEST_F(ServiceRepliesTest, RepliesNestedTooDeeplyOrTooLargeAreRefusedAtEveryEndpoint) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string padding = "\"" + std::string(kMaxJsonTextBytes, 'a') + "\"";
    const std::string signed_in =
        R"({"code":1,"data":{"mobile_created":true,"user_id":"user_id=s3cret","ck_host":"127.0.0.1","expire_time":60,"x":)";
    struct Endpoint {
        const char* path;
        // The reply as the endpoint would give it, with one more member of the given value.
        std::function<std::string(const std::string& member)> reply;
        // Whether the app acted on the reply.
        std::function<bool()> acted;
    };
    const std::vector<Endpoint> endpoints{
        {"client/splash",
         [](const std::string& member) {
             return R"({"code":1,"data":{"wait_sec":9,"url":"https://example.com/","x":)" + member + "}}";
         },
         [this] {
             return splash() == nullptr || splash()->time() != 4 || splash()->jump_url().has_value();
         }},
        {"client/get_time",
         [](const std::string& member) { return R"({"code":1,"data":1797185000,"x":)" + member + "}"; },
         [this] {
             return globals().start_time != 0;
         }},
        {"client/check_update",
         [](const std::string& member) {
             return R"({"code":1,"data":{"go_url":"https://example.com/app","msg":)" + member + "}}";
         },
         [this] {
             return alert() != nullptr;
         }},
        {"client/onekey_login", [&](const std::string& member) { return signed_in + member + "}}"; },
         [this] {
             return !m_pool->cookie_store().cookies().empty();
         }},
    };
    struct Hostility {
        const char* what;
        std::string member;
        const char* logged;
    };
    const std::vector<Hostility> hostilities{
        {"nested a hundred thousand levels", deep, "json解析失败：JSON text nested too deeply"},
        {"larger than the app takes", padding, "is refused: larger than"},
    };
    for (const Endpoint& endpoint : endpoints) {
        for (const Hostility& hostility : hostilities) {
            SCOPED_TRACE(std::string(endpoint.path) + ", " + hostility.what);
            relaunch();
            if (std::string_view(endpoint.path) == "client/onekey_login") {
                start_sign_in();
            }
            LogCapture log;
            ASSERT_TRUE(m_service.answer(endpoint.path, 200, endpoint.reply(hostility.member)));
            settle();
            EXPECT_FALSE(endpoint.acted());
            EXPECT_TRUE(log.contains(hostility.logged));
            for (const std::string& line : log.lines()) {
                EXPECT_LT(line.size(), 2000u);
            }
            // The same reply without the hostile member is acted on.
            relaunch();
            if (std::string_view(endpoint.path) == "client/onekey_login") {
                start_sign_in();
            }
            ASSERT_TRUE(m_service.answer(endpoint.path, 200, endpoint.reply("[[1]]")));
            settle();
            EXPECT_TRUE(endpoint.acted());
        }
    }
}

} // namespace
} // namespace vz
