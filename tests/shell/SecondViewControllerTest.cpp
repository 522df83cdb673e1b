#include "shell/SecondViewController.h"

#include "AppTestBed.h"
#include "player/ScriptedPlayerEngine.h"
#include "downloader/ScriptedHttpClient.h"
#include "TempDir.h"
#include "UiTestBed.h"
#include "base/AppFolders.h"
#include "base/Log.h"
#include "downloads/DownloadTaskManager.h"
#include "downloads/bigFileData.h"
#include "downloads/downloadData.h"
#include "downloads/webServer.h"
#include "platform/web/ScriptBridge.h"
#include "platform/device/HeadlessAudioPlayer.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/NavigationScreen.h"
#include "player/PlayerVC.h"
#include "shell/AppDelegate.h"
#include "shell/FirstViewController.h"
#include "shell/tabBarController.h"
#include "web/ScriptedProcessPool.h"
#include "web/ScriptedWebView.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vz {
namespace {

constexpr const char* kHost = "http://127.0.0.1:9/";

// The app's screens on the manual loop, with the page's web view scripted by the test and the
// downloads' HTTP traffic in the test's hands.
class SecondViewControllerTest : public ::testing::Test {
protected:
    void launch() {
        m_app = std::make_unique<test::AppTestBed>(
            test::AppTestBed::Options{m_ui.loop, m_ui.ui, m_http, kHost, [this] { return m_pool; },
                                      [this](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                                          auto player = HeadlessAudioPlayer::open(m_ui.loop, path);
                                          if (!player) {
                                              return nullptr;
                                          }
                                          return std::move(*player);
                                      },
                                      {},
                                      m_engines.factory(),
                                      &m_service_http});
        m_ui.settle();
        m_app->close_splash();
        m_ui.settle();
    }

    SecondViewController& page() { return m_app->page(); }
    test::ScriptedWebView& web() { return static_cast<test::ScriptedWebView&>(*page().downWeb()); }

    void finish_load() {
        m_ui.settle();
        web().finish_load();
        m_ui.settle();
    }

    void post(const std::string& action, Json data, const std::string& handler = "action") {
        web().post_message(handler, Json{{"action", action}, {"data", std::move(data)}});
        m_ui.settle();
    }

    std::string add_task(const std::string& filename, bool start) {
        std::string id = page().add_task("", filename, std::string("http://127.0.0.1:9/media/") + filename,
                                         2048, "", true, start, "0");
        m_ui.settle();
        return id;
    }

    [[nodiscard]] bool ran(const std::string& script) const {
        const auto& scripts = static_cast<test::ScriptedWebView&>(*m_app->page().downWeb()).scripts();
        return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
    }

    test::ScopedAppFolders m_folders;
    test::UiTestBed m_ui;
    std::shared_ptr<test::ScriptedProcessPool> m_pool =
        std::make_shared<test::ScriptedProcessPool>(m_ui.loop);
    test::ScriptedHttpClient m_http;
    test::ScriptedEngineFactory m_engines;
    // The shell's service calls, kept apart from the downloads' transfers.
    test::ScriptedHttpClient m_service_http;
    std::unique_ptr<test::AppTestBed> m_app;
};

TEST_F(SecondViewControllerTest, BuildsItsWebViewLikeEveryPageAndLoadsTheHomePage) {
    launch();
    ASSERT_NE(page().downWeb(), nullptr);
    const auto& configuration = web().configuration();
    EXPECT_EQ(configuration.script_message_handlers, std::vector<std::string>{"action"});
    EXPECT_EQ(configuration.user_agent, m_app->delegate().globals().userAgent);
    EXPECT_EQ(configuration.process_pool, m_pool);
    EXPECT_TRUE(configuration.allows_back_forward_navigation_gestures);
    EXPECT_EQ(web().frame(), (web::Rect{0, 0, 390, 795}));
    EXPECT_EQ(web().loads(), std::vector<std::string>{std::string(kHost) + "download_home"});

    // Shown, the page reports its page view, follows the safe area and tells the page 0.5 s
    // after every layout pass.
    LogCapture log;
    m_ui.window().set_safe_area_insets({47, 0, 34, 0});
    m_app->shell().set_selected_index(1);
    m_ui.settle();
    EXPECT_EQ(web().frame(), (web::Rect{0, 47, 390, 795 - 47}));
    EXPECT_TRUE(log.contains("stat page_begin \"down_page\""));
    EXPECT_TRUE(web().scripts().empty());
    m_ui.advance(499);
    EXPECT_TRUE(web().scripts().empty());
    m_ui.advance(1);
    EXPECT_FALSE(web().scripts().empty());
    EXPECT_EQ(web().scripts().back(), "window.onresize()");
    m_app->shell().set_selected_index(0);
    m_ui.settle();
    EXPECT_TRUE(log.contains("stat page_end \"down_page\""));
    web().clear_scripts();

    web().fail_provisional_load(-1004);
    EXPECT_TRUE(page().first_load_failed());
    page().go_home();
    finish_load();
    EXPECT_FALSE(page().first_load_failed());
}

TEST_F(SecondViewControllerTest, EveryFinishedLoadListsTheStoredRowsAgain) {
    // A finished row, an unfinished one, an unfinished big file with its record file (served
    // before on another port), and one whose record file is gone.
    const bigFileData big = bigFileData::initWithFullSize(
        300, {partFileData::initWithUrl("http://127.0.0.1:9/parts/a/0", "k=v", 300)}, true);
    const std::string old_big_url = "http://127.0.0.1:7100/" + big.key();
    const std::string gone_url = "http://127.0.0.1:7100/0123456789abcdef0123456789abcdef";
    {
        auto store = downloadData::init_();
        ASSERT_TRUE(store->add("1001", "http://127.0.0.1:9/a.mp4", "c=1", "a.mp4", 1024));
        ASSERT_TRUE(store->updateProgress("1001", 100));
        ASSERT_TRUE(store->add("1002", "http://127.0.0.1:9/b.zip", "", "b.zip", 5000000000));
        ASSERT_TRUE(store->updateProgress("1002", 40));
        ASSERT_TRUE(store->add("1003", old_big_url, "", "big.mkv", 300));
        ASSERT_TRUE(store->add("1004", gone_url, "", "gone.mkv", 10));
    }
    launch();
    const auto server = m_app->shell().localServer();
    ASSERT_TRUE(server);
    const std::string new_big_url = server->getUrlByKey(big.key());
    ASSERT_NE(new_big_url, old_big_url);

    const std::vector<std::string> expected{
        R"(download_home.add_list("1001","a.mp4","1.0K"))",
        R"(download_home.set_status("1001","3","完毕"))",
        R"(download_home.set_progress("1001",100))",
        R"(download_home.add_list("1002","b.zip","4.7G"))",
        R"(download_home.set_status("1002","2","暂停中"))",
        R"(download_home.set_progress("1002",40))",
        R"(download_home.add_list("1003","big.mkv","300B"))",
        R"(download_home.set_status("1003","2","暂停中"))",
        R"(download_home.set_progress("1003",0))",
        R"(download_home.add_list("1004","gone.mkv","10B"))",
        R"(download_home.set_status("1004","2","暂停中"))",
        R"(download_home.set_progress("1004",0))",
    };
    EXPECT_TRUE(web().scripts().empty());
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        web().clear_scripts();
        if (load == 2) {
            page().go_home();
        }
        finish_load();
        EXPECT_EQ(web().scripts(), expected);
        const auto& tasks = page().tasks()->down_list();
        EXPECT_EQ(tasks.at("1003").url, new_big_url);
        EXPECT_EQ(tasks.at("1004").url, gone_url);
        EXPECT_TRUE(server->getBigFileDataForKey(big.key()));
        // Listing the task again does not register its big file once more.
        EXPECT_EQ(server->users_of_key(big.key()), 1);
        EXPECT_EQ(m_http.stream_count(), 0u);
    }
    // The stored row keeps the URL it was stored with.
    auto rows = downloadData::init_()->getList();
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[2]["url"], old_big_url);
}

TEST_F(SecondViewControllerTest, StoredNumbersOutOfRangeSaturate) {
    // db.sql is a file like any other: its numbers may be anything a double holds.
    {
        auto store = downloadData::init_();
        for (const char* id : {"2001", "2002", "2003", "2004"}) {
            ASSERT_TRUE(store->add(id, "http://127.0.0.1:9/f.bin", "", std::string(id) + ".bin", 1));
        }
        for (const char* change :
             {"filesize=1e300 where task_id='2001'", "filesize=-1e300, progress=-1e300 where task_id='2002'",
              "filesize=9.2e18, progress=1e300 where task_id='2003'",
              "filesize=9.3e18 where task_id='2004'"}) {
            ASSERT_TRUE(store->querySql(std::string("update downloadList set ") + change));
        }
    }
    launch();
    finish_load();
    const std::vector<std::string> expected{
        R"(download_home.add_list("2001","2001.bin","8589934592.0G"))",
        R"(download_home.set_status("2001","2","暂停中"))",
        R"(download_home.set_progress("2001",0))",
        R"(download_home.add_list("2002","2002.bin","0B"))", // its low 32 bits
        R"(download_home.set_status("2002","2","暂停中"))",
        R"(download_home.set_progress("2002",-2147483648))",
        R"(download_home.add_list("2003","2003.bin","8568167686.5G"))",
        R"(download_home.set_status("2003","2","暂停中"))",
        R"(download_home.set_progress("2003",2147483647))",
        R"(download_home.add_list("2004","2004.bin","8589934592.0G"))",
        R"(download_home.set_status("2004","2","暂停中"))",
        R"(download_home.set_progress("2004",0))",
    };
    EXPECT_EQ(web().scripts(), expected);
    EXPECT_EQ(page().tasks()->down_list().size(), 4u);
}

TEST_F(SecondViewControllerTest, HostileMessagesNeitherCrashNorReachTheLogWhole) {
    launch();
    finish_load();
    LogCapture log;

    // A task id of 3 MB, within what the bridge takes, with a line break and a terminal escape.
    const std::string id = "1\nforged: 登录成功\x1B[31m" + std::string(3 * 1000 * 1000, 'x');
    post("start", {{"id", id}});
    post("open_file", {{"id", id}});
    post("pause", {{"id", id}});
    ASSERT_GE(log.lines().size(), 6u);
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 1200u);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\x1B'), std::string::npos);
    }
    EXPECT_TRUE(log.contains("\\x0Aforged"));

    // Bodies nested too deeply or too large for the bridge never reach the page.
    log.clear();
    web().post_message_text("action", R"({"action":"on_long_touch","data":)" + std::string(100000, '[') +
                                          std::string(100000, ']') + "}");
    web().post_message_text("action", R"({"action":"on_long_touch","data":")" +
                                          std::string(web::kMaxScriptMessageBytes, 'x') + "\"}");
    m_ui.settle();
    EXPECT_EQ(log.count("refused"), 2u);
    EXPECT_TRUE(m_app->sounds.played().empty());
    post("on_long_touch", {{"id", "1"}});
    EXPECT_EQ(m_app->sounds.played(), std::vector<std::uint32_t>{1520});
}

TEST_F(SecondViewControllerTest, ReloadListsARunningTransferAsRunning) {
    launch();
    finish_load();
    const std::string running = add_task("running.mp4", true);
    const std::string paused = add_task("paused.mp4", true);
    post("pause", {{"id", paused}});
    ASSERT_EQ(page().tasks()->downloading_num(), 1);
    web().clear_scripts();

    page().go_home();
    finish_load();
    EXPECT_TRUE(ran("download_home.set_status(\"" + running + "\",\"1\",\"下载中\")"));
    EXPECT_TRUE(ran("download_home.set_status(\"" + paused + "\",\"2\",\"暂停中\")"));
    EXPECT_FALSE(ran("download_home.set_status(\"" + running + "\",\"2\",\"暂停中\")"));
    EXPECT_FALSE(m_http.stream_of(1).cancelled);
    EXPECT_EQ(m_http.stream_count(), 2u);
    EXPECT_EQ(page().tasks()->downloading_num(), 1);
}

TEST_F(SecondViewControllerTest, ParseHistoryWaitsForTheFirstLoadAndTabNamesAreChecked) {
    launch();
    page().update_parse_history("A");
    page().update_parse_history(R"([{"link":"it's"}])");
    page().open_down_list("done");
    EXPECT_EQ(web().scripts(), std::vector<std::string>{R"($(".tab_done").trigger('click'))"});
    web().clear_scripts();

    finish_load();
    EXPECT_EQ(web().scripts(),
              std::vector<std::string>{R"(download_home.update_parse_history("[{\"link\":\"it's\"}]"))"});
    web().clear_scripts();
    page().go_home();
    finish_load();
    EXPECT_TRUE(web().scripts().empty()) << "sent once only";

    page().update_parse_history("B\u2028");
    EXPECT_EQ(web().scripts(), std::vector<std::string>{R"(download_home.update_parse_history("B\u2028"))"});
    web().clear_scripts();
    for (const char* name : {"", "done')", "a b", "tab\"", "x;alert(1)"}) {
        page().open_down_list(name);
    }
    EXPECT_TRUE(web().scripts().empty());
}

TEST_F(SecondViewControllerTest, BridgeActionsReachTheTasksTheShellAndTheDevice) {
    launch();
    finish_load();
    const std::string id = add_task("movie.mp4", false);
    ASSERT_EQ(id.size(), 20u);
    web().clear_scripts();

    post("start", {{"id", id}});
    EXPECT_EQ(m_http.stream_count(), 1u);
    EXPECT_EQ(m_http.stream_of(1).request.url, "http://127.0.0.1:9/media/movie.mp4");
    EXPECT_TRUE(ran("download_home.set_status(\"" + id + "\",\"1\",\"下载中\")"));
    EXPECT_EQ(page().tasks()->downloading_num(), 1);

    post("pause", {{"id", id}});
    EXPECT_TRUE(m_http.stream_of(1).cancelled);
    EXPECT_TRUE(ran("download_home.set_status(\"" + id + "\",\"2\",\"暂停中\")"));
    EXPECT_EQ(page().tasks()->downloading_num(), 0);

    post("on_long_touch", {{"id", id}});
    EXPECT_EQ(m_app->sounds.played(), std::vector<std::uint32_t>{1520});

    m_app->shell().set_selected_index(1);
    post("open_magnet", "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056");
    // The main page holds it until its home page has loaded.
    EXPECT_EQ(m_app->shell().main_page().prepare_url(),
              "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056");
    EXPECT_EQ(m_app->shell().selected_index(), 0u);

    // Other handlers, unknown actions, missing ids and bodies that are no dictionary change nothing.
    web().clear_scripts();
    LogCapture log;
    post("delete", {{"id", id}}, "other");
    post("explode", {{"id", id}});
    post("start", "no id");
    web().post_message("action", "start");
    m_ui.settle();
    EXPECT_TRUE(web().scripts().empty());
    EXPECT_EQ(m_http.stream_count(), 1u);
    EXPECT_EQ(page().tasks()->down_list().count(id), 1u);
    EXPECT_TRUE(log.contains(R"(other,{"action":"delete","data":{"id":")"));
    EXPECT_TRUE(log.contains(R"(explode,{"id":")"));

    // Frames of any other origin than the service's are not heard, whatever they post.
    for (const std::string origin : {"http://127.0.0.2:9", "http://localhost:9", "https://127.0.0.1:9",
                                     "http://127.0.0.1:90", "http://127.0.0.1", "null", ""}) {
        SCOPED_TRACE(origin);
        web().post_message_from(origin, "action", Json{{"action", "delete"}, {"data", {{"id", id}}}});
        m_ui.settle();
        EXPECT_EQ(page().tasks()->down_list().count(id), 1u);
    }
    EXPECT_EQ(log.count("action message from "), 7u);
    EXPECT_TRUE(web().scripts().empty());

    // A body of any size is logged as a short excerpt.
    log.clear();
    post("explode", {{"id", std::string(100000, 'x')}});
    ASSERT_FALSE(log.lines().empty());
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 1200u);
    }
    EXPECT_TRUE(log.contains(" bytes)"));
}

TEST_F(SecondViewControllerTest, DeleteRemovesTheFinishedFileAndDeleteListKeepsIt) {
    launch();
    finish_load();
    const std::string documents = AppFolders::current().documents;
    struct Case {
        const char* action;
        bool file_kept;
    };
    for (const Case& c : {Case{"delete", false}, Case{"delete_list", true}}) {
        SCOPED_TRACE(c.action);
        const std::string name = std::string(c.action) + ".bin";
        const std::string id = add_task(name, false);
        test::write_file(documents + "/" + name, "done");
        web().clear_scripts();
        post(c.action, {{"id", id}});
        EXPECT_EQ(page().tasks()->down_list().count(id), 0u);
        EXPECT_TRUE(ran("download_home.remove_item(\"" + id + "\")"));
        EXPECT_EQ(std::filesystem::exists(documents + "/" + name), c.file_kept);
        auto rows = downloadData::init_()->getList();
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rows->empty());
    }
}

TEST_F(SecondViewControllerTest, OpenFilePlaysVideosAndExplainsOtherFiles) {
    launch();
    finish_load();
    auto* navigation = dynamic_cast<NavigationScreen*>(m_ui.window().root_screen());
    ASSERT_NE(navigation, nullptr);

    const std::string photo = add_task("photo.jpg", false);
    post("open_file", {{"id", photo}});
    auto* alert = dynamic_cast<AlertScreen*>(navigation->visible_screen());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "此格式app内不支持查看，请到[文件管理->我的iphone->Verezod下载器]中查看！");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0].title, "确定");
    EXPECT_EQ(alert->actions()[0].style, AlertActionStyle::Cancel);
    alert->choose(0);
    m_ui.advance(1000);
    EXPECT_EQ(navigation->stack().size(), 1u);

    post("open_file", {{"id", "no such task"}});
    EXPECT_EQ(navigation->visible_screen(), navigation->stack().front().get());

    const std::string video = add_task("CLIP.MP4", false);
    post("open_file", {{"id", video}});
    m_ui.advance(1000);
    auto* player = dynamic_cast<PlayerVC*>(navigation->top_screen());
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->viewModel(), nullptr);
    EXPECT_EQ(player->viewModel()->model(),
              (PlayerModel{AppFolders::current().documents + "/CLIP.MP4", "CLIP.MP4", false, "", "", 0}));
}

TEST_F(SecondViewControllerTest, KeepAliveLoopFollowsTheRunningCount) {
    launch();
    finish_load();
    const std::string a = add_task("a.bin", false);
    const std::string b = add_task("b.bin", false);
    auto& session = m_app->audio_session;
    EXPECT_EQ(session.options(), AudioCategoryOption::DuckOthers) << "as the launch left it";
    const int launch_changes = session.category_changes();
    auto player = [&] {
        return dynamic_cast<const HeadlessAudioPlayer*>(page().mPlayer());
    };

    LogCapture log;
    post("start", {{"id", a}});
    ASSERT_NE(player(), nullptr);
    EXPECT_EQ(log.count("初始化播放器"), 1u);
    EXPECT_TRUE(player()->is_playing());
    EXPECT_EQ(player()->number_of_loops(), -1);
    EXPECT_EQ(player()->volume(), 1.0f);
    EXPECT_EQ(session.category(), AudioCategory::Playback);
    EXPECT_EQ(session.options(), AudioCategoryOption::MixWithOthers);
    EXPECT_TRUE(session.active());
    EXPECT_EQ(session.category_changes(), launch_changes + 1);

    post("start", {{"id", b}});
    EXPECT_EQ(session.category_changes(), launch_changes + 1) << "a second start only counts";
    post("pause", {{"id", a}});
    EXPECT_TRUE(player()->is_playing());
    post("pause", {{"id", b}});
    EXPECT_FALSE(player()->is_playing());
    EXPECT_FALSE(page().playing_music());
    m_ui.advance(4000);
    EXPECT_FALSE(player()->is_playing()) << "the check leaves a count of 0 alone";

    const LoopingAudioPlayer* first_player = page().mPlayer();
    post("start", {{"id", a}});
    EXPECT_EQ(page().mPlayer(), first_player);
    EXPECT_TRUE(player()->is_playing());
    EXPECT_EQ(session.category_changes(), launch_changes + 2);
    EXPECT_EQ(log.count("初始化播放器"), 1u);

    // An interruption stops the sound; the next 2 s check plays it again without a session call.
    const_cast<HeadlessAudioPlayer*>(player())->interrupt();
    m_ui.advance(1999);
    EXPECT_FALSE(player()->is_playing());
    m_ui.advance(1);
    EXPECT_TRUE(player()->is_playing());
    EXPECT_EQ(session.category_changes(), launch_changes + 2);

    // A delete pauses first; from below zero the next start does not bring the loop back.
    post("delete", {{"id", a}});
    post("pause", {{"id", b}});
    EXPECT_EQ(page().tasks()->downloading_num(), -1);
    post("start", {{"id", b}});
    EXPECT_EQ(page().tasks()->downloading_num(), 0);
    EXPECT_FALSE(player()->is_playing());
}

} // namespace
} // namespace vz
