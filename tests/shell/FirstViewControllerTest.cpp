#include "ShellFixture.h"

#include "base/Log.h"
#include "downloads/DownloadTaskManager.h"
#include "downloads/FFileTool.h"
#include "downloads/bigFileData.h"
#include "downloads/tools.h"
#include "downloads/webServer.h"
#include "base/Text.h"
#include "platform/ui/Overlay.h"
#include "platform/web/ScriptText.h"
#include "player/PlayerVC.h"
#include "shell/SecondViewController.h"

namespace vz {
namespace {

using test::hex;

class FirstViewControllerTest : public test::ShellFixture {
protected:
    void post(const std::string& action, Json data) {
        main_web().post_message("action", Json{{"action", action}, {"data", std::move(data)}});
        settle();
    }

    const DownloadTaskManager::Entry* task_named(const std::string& filename) {
        for (const auto& [id, entry] : shell().download_page().tasks()->down_list()) {
            if (entry.filename == filename) {
                return &entry;
            }
        }
        return nullptr;
    }

    const PlayerModel* playing() {
        auto* player = dynamic_cast<PlayerVC*>(root().top_screen());
        return player && player->viewModel() ? &player->viewModel()->model() : nullptr;
    }

    bool toast_shows(const std::string& text) {
        for (const Overlay* overlay : Overlay::overlays_on(shell().view())) {
            if (overlay->text() == text) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(FirstViewControllerTest, EachTransferUsesItsOwnRecord) {
    launch();
    close_splash();
    const std::string u1 = "http://127.0.0.1:9/parts/0";
    const std::string u2 = "http://127.0.0.1:9/parts/1";
    const auto server = shell().localServer();
    ASSERT_TRUE(server);
    struct Case {
        const char* name;
        std::string action;
        std::string data;
        // What is handed over; an empty url: nothing.
        std::string url;
        std::int64_t size;
        std::string cookie;
        std::string play_session;
        std::vector<partFileData> parts;
        bool record_file;
    };
    const std::string big_300_key = bigFileData::key_for(300, u1);
    const std::string big_500_key = bigFileData::key_for(500, u1);
    const std::vector<Case> cases{
        {"plain download", "download", hex("clip.mp4||1048576||http://127.0.0.1:9/media/clip.mp4||k=v"),
         "http://127.0.0.1:9/media/clip.mp4", 1048576, "k=v", "", {}, false},
        {"big download", "download", hex("big.mkv||300,100,200||" + u1 + "," + u2 + "||c1,c2"),
         server->getUrlByKey(big_300_key), 300, "", "",
         {{u1, "c1", 100}, {u2, "c2", 200}}, true},
        {"big play, total as given", "play", hex("big5.mkv||500,100,200||" + u1 + "," + u2 + "||c1,c2||x||s5"),
         server->getUrlByKey(big_500_key), 500, "", "s5",
         {{u1, "c1", 100}, {u2, "c2", 200}}, false},
        {"six fields", "play", hex("six.mp4||10||http://127.0.0.1:9/six||ck||ignored||session-6||more"),
         "http://127.0.0.1:9/six", 10, "ck", "session-6", {}, false},
        {"four after six", "play", hex("four.mp4||20||http://127.0.0.1:9/four||"),
         "http://127.0.0.1:9/four", 20, "", "", {}, false},
        {"object data", "play", "{\"a\":1}", "", 0, "", "", {}, false},
        {"list data", "download", "[1]", "", 0, "", "", {}, false},
        {"not hex", "play", "zz", "", 0, "", "", {}, false},
        {"not UTF-8", "download", "ff||", "", 0, "", "", {}, false},
        {"three fields", "download", hex("a||1||u"), "", 0, "", "", {}, false},
        {"short cookie list", "play", hex("b||300,100,200||" + u1 + "," + u2 + "||c1"), "", 0, "", "", {}, false},
        {"short size list", "download", hex("c||300,100||" + u1 + "," + u2 + "||c1,c2"), "", 0, "", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t tasks_before = shell().download_page().tasks()->down_list().size();
        LogCapture log;
        post(c.action, c.data);
        if (c.url.empty()) {
            EXPECT_EQ(shell().download_page().tasks()->down_list().size(), tasks_before);
            EXPECT_EQ(playing(), nullptr);
            EXPECT_TRUE(log.contains("without a usable transfer record"));
            continue;
        }
        if (c.action == "download") {
            const std::string name = split(tools::stringFromHexString(c.data).value_or(""), "||").front();
            const auto* task = task_named(name);
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(task->url, c.url);
            EXPECT_EQ(task->cookie, c.cookie);
            EXPECT_TRUE(toast_shows("添加下载成功！"));
            const std::string size_field = split(tools::stringFromHexString(c.data).value_or(""), "||").at(1);
            EXPECT_TRUE(log.contains("stat event \"download\" " + Json{{"文件大小", size_field}}.dump()));
        } else {
            finish_transition();
            const PlayerModel* model = playing();
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->url, c.url);
            EXPECT_EQ(model->size, c.size);
            EXPECT_EQ(model->cookie, c.cookie);
            EXPECT_EQ(model->play_session, c.play_session);
            EXPECT_FALSE(model->downloadable);
            root().pop_to_root(false);
            finish_transition();
        }
        if (!c.parts.empty()) {
            const auto registered = server->getBigFileDataForKey(webServer::getKeyByUrl(c.url));
            ASSERT_TRUE(registered);
            EXPECT_EQ(registered->fullSize(), c.size);
            EXPECT_EQ(registered->partFiles(), c.parts);
            const auto record = bigFileData::record_path(registered->key());
            ASSERT_TRUE(record);
            EXPECT_EQ(FFileTool::fileExists(*record), c.record_file);
        }
    }
}

TEST_F(FirstViewControllerTest, NavigationKeepsThePageOnItsOwnHost) {
    const std::string host = test::kHost;
    const std::string login_tip = host + "login_tip";
    using web::NavigationPolicy;
    struct Row {
        std::string url;
        NavigationPolicy policy;
        std::string pushed; // what the pushed web page opens, if any
        bool loads_login_tip;
    };
    const std::vector<Row> during_splash{
        {host, NavigationPolicy::Allow, "", false},
        {host + "xy", NavigationPolicy::Cancel, "", false},
        {host + "login", NavigationPolicy::Cancel, "", true},
        // "login_tip" shows now: the rule does not load it again.
        {host + "onekey_login", NavigationPolicy::Cancel, "", false},
        {"http://other.invalid/login_tip", NavigationPolicy::Cancel, "http://other.invalid/login_tip", false},
    };
    const std::vector<Row> after_splash{
        {host, NavigationPolicy::Allow, "", false},
        {host + "a/login_tip", NavigationPolicy::Allow, "", false},
        {host + "#top", NavigationPolicy::Cancel, host + "#top", false},
        {host + "xy", NavigationPolicy::Cancel, host + "xy", false},
        // Decoded, this one would begin with our base URL while its host is another one.
        {"http://127.0.0.1:9%2F@other.invalid/login_tip", NavigationPolicy::Cancel,
         "http://127.0.0.1:9/@other.invalid/login_tip", false},
        {"http://other.invalid/login_tip", NavigationPolicy::Cancel, "http://other.invalid/login_tip", false},
        {host + "login", NavigationPolicy::Cancel, host + "login", true},
        // The "login_tip" load above went through the rules: it shows now.
        {host + "xlogin", NavigationPolicy::Cancel, host + "xlogin", false},
        {host + "a%20b", NavigationPolicy::Cancel, host + "a b", false},
        {host + "onekey_login", NavigationPolicy::Cancel, host + "login", true},
        {host + "xy", NavigationPolicy::Cancel, host + "xy", false},
        {host + "xlogin", NavigationPolicy::Cancel, host + "xlogin", true},
        {host + "%E4%B8%AD", NavigationPolicy::Cancel, host + "中", false},
        {host + "%FF%2F", NavigationPolicy::Cancel, host + "%FF%2F", false},
    };
    launch();
    finish_transition();
    for (const bool splash_showing : {true, false}) {
        if (!splash_showing) {
            close_splash();
        }
        for (const Row& row : splash_showing ? during_splash : after_splash) {
            SCOPED_TRACE(row.url);
            ASSERT_EQ(globals().is_splash, splash_showing ? 1 : 0);
            const std::size_t loads_before = main_web().loads().size();
            const auto policy = main_web().click(row.url);
            EXPECT_EQ(policy, row.policy);
            const bool loaded = main_web().loads().size() > loads_before;
            EXPECT_EQ(loaded, row.loads_login_tip);
            if (loaded) {
                EXPECT_EQ(main_web().loads().back(), login_tip);
                EXPECT_FALSE(main_page().home_loaded());
            }
            finish_transition();
            webViewController* page = pushed();
            EXPECT_EQ(page ? page->url() : "", row.pushed);
            if (page) {
                EXPECT_EQ(page->delegate().expired(), false);
                page->finish(false);
                finish_transition();
            }
            // The login rule's own load of "login_tip" goes through the rules too.
            main_web().finish_load();
            settle();
        }
    }
}

TEST_F(FirstViewControllerTest, AHeldMagnetLinkReachesThePageOnceAndIntact) {
    const std::string first = "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056";
    launch({{"url", first}});
    EXPECT_EQ(main_page().prepare_url(), first);
    EXPECT_FALSE(m_app->delegate().launch().has_value());

    const std::string link = "magnet:?xt=urn:btih:ab\"); alert(1); (\"\\</script>\xE2\x80\xA8";
    main_page().open_magnet(link);
    EXPECT_EQ(main_page().prepare_url(), link);
    EXPECT_TRUE(main_web().scripts().empty());

    finish_main_home();
    const std::string expected = "revovav.client_open_magnet(" + web::js_string_literal(link) + ")";
    EXPECT_EQ(main_web().scripts(), std::vector<std::string>{expected});
    // The quote and the backslash stay inside the literal; the line separator is escaped.
    EXPECT_NE(expected.find(R"(ab\"); alert(1); (\"\\)"), std::string::npos);
    EXPECT_EQ(expected.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_FALSE(main_page().prepare_url().has_value());

    // Loaded: the next link goes at once; a reload of the page does not repeat the last one.
    main_page().open_magnet(first);
    EXPECT_EQ(main_web().scripts().size(), 2u);
    main_page().go_home();
    finish_main_home();
    EXPECT_EQ(main_web().scripts().size(), 2u);
}

TEST_F(FirstViewControllerTest, ForwardedDataGoesAsItCame) {
    launch();
    close_splash();
    finish_main_home();
    post("update_config", Json{{"notice", "hi"}});
    EXPECT_EQ(my_page().config_str(), R"({"notice":"hi"})");
    post("update_config", "it's");
    EXPECT_EQ(my_page().config_str(), "it's");
    // The download page has not loaded yet: it holds the history for its first load.
    post("update_parse_history", "[{\"link\":\"x\"}]");
    auto& downloads = web_of(shell().download_page().downWeb());
    downloads.finish_load();
    EXPECT_EQ(downloads.scripts().front(),
              "download_home.update_parse_history(" + web::js_string_literal("[{\"link\":\"x\"}]") + ")");
    EXPECT_EQ(shell().selected_index(), 0u);
}

} // namespace
} // namespace vz

namespace vz {
namespace {

TEST_F(FirstViewControllerTest, PagesBuildTheirWebViewsAlikeButForTheMainPagesGestures) {
    LogCapture log;
    launch();
    close_splash();
    shell().go_web_with_url(std::string(test::kHost) + "vip");
    finish_transition();
    ASSERT_NE(pushed(), nullptr);
    struct Case {
        const char* page;
        web::WebView* view;
        bool gestures;
    };
    for (const Case& c : {Case{"main page", main_page().mainWeb(), false}, Case{"my page", my_page().mainWeb(), true},
                          Case{"pushed page", pushed()->mainWeb(), true}}) {
        SCOPED_TRACE(c.page);
        const auto& configuration = web_of(c.view).configuration();
        EXPECT_EQ(configuration.script_message_handlers, std::vector<std::string>{"action"});
        EXPECT_EQ(configuration.user_agent, globals().userAgent);
        EXPECT_EQ(configuration.process_pool, m_pool);
        EXPECT_EQ(configuration.allows_back_forward_navigation_gestures, c.gestures);
    }
    // The main page hides the root bar for good; my page keeps 40 points for its own bar.
    EXPECT_TRUE(root().bar_hidden());
    EXPECT_EQ(my_page().top_view()->frame().height(), myPageViewController::kTopBarHeight);
    EXPECT_TRUE(log.contains("stat page_begin \"main_page\""));
    EXPECT_EQ(m_service.fetches("client/check_update").size(), 1u);
    pushed()->finish(false);
    finish_transition();
    shell().set_selected_index(2);
    settle();
    EXPECT_TRUE(log.contains("stat page_begin \"my_page\""));
}

} // namespace
} // namespace vz
