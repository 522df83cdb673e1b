#include "AppTestBed.h"
#include "StandInService.h"
#include "web/GLibPump.h"
#include "web/ProbingDelegate.h"
#include "TempDir.h"
#include "base/AppFolders.h"
#include "base/GLibLoop.h"
#include "media/MediaFixtures.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/ScriptText.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "player/PlayerVC.h"
#include "shell/SecondViewController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace vz {
namespace {

// The app launched against the stand-in service, its download page on the real engine.
class LaunchedApp {
public:
    LaunchedApp(GLibLoop& loop, http::HttpClient& http, const std::string& main_host,
                std::shared_ptr<web::WebProcessPool> pool)
        : m_ui(loop, Size{390, 844}),
          m_bed({loop, m_ui, http, main_host, [pool] { return pool; },
                 [](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                     auto player = SdlLoopingAudioPlayer::open(path);
                     return player ? std::move(*player) : nullptr;
                 }}) {
        // The delegate gets an aliasing shared_ptr that shares ownership of the page while
        // pointing at it as a WebViewDelegate, so the page lives as long as the probe holds it.
        auto page = std::static_pointer_cast<SecondViewController>(m_bed.page().shared_from_this());
        m_probe = test::ProbingDelegate::attach(*page->downWeb(),
                                                std::shared_ptr<web::WebViewDelegate>(page, page.get()));
    }

    SecondViewController& page() { return m_bed.page(); }
    // The player screen on top of the root navigation stack, if any.
    PlayerVC* player() {
        auto* root = dynamic_cast<NavigationScreen*>(m_ui.window().root_screen());
        return root ? dynamic_cast<PlayerVC*>(root->top_screen()) : nullptr;
    }

    // String(expression) as the page computes it.
    std::optional<std::string> probe(const std::string& expression,
                                     const std::function<bool(const std::function<bool()>&)>& pump) {
        // The answer count before the call marks where the new answer will land; with 3 answers so
        // far, answers[3] is read.
        const std::size_t before = m_probe->answers.size();
        page().downWeb()->evaluate_script(
            "window.webkit.messageHandlers.action.postMessage({action: 'probe', data: String(" + expression +
            ")})");
        if (!pump([&] { return m_probe->answers.size() > before; })) {
            // Null when the pump gives up before any answer arrives.
            return std::nullopt;
        }
        return m_probe->answers[before];
    }

private:
    UiContext m_ui;
    test::AppTestBed m_bed;
    std::shared_ptr<test::ProbingDelegate> m_probe;
};

// The page's row of a task, as a script expression.
std::string row_of(const std::string& id) {
    // Builds a script expression with the id embedded as a JS string literal, so id "7" selects
    // #list .item[data-id="7"].
    return "document.querySelector('#list .item[data-id=\\\"' + " + web::js_string_literal(id) +
           " + '\\\"]')";
}

class DownloadPageEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    void SetUp() override {
        auto pool = web::WebKitGtkProcessPool::create(m_loop, m_folders.folders().library);
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        m_pool = std::move(*pool);
    }

    bool pump_until(const std::function<bool()>& condition) {
        return test::pump_glib_until(m_loop, condition);
    }

    std::unique_ptr<LaunchedApp> launch() {
        auto app = std::make_unique<LaunchedApp>(m_loop, m_http, m_service.base_url(), m_pool);
        // EXPECT rather than ASSERT, so launch still returns the app when the home page did not
        // load in time.
        EXPECT_TRUE(pump_until([&] { return app->page().home_loaded(); }));
        return app;
    }

    // Asks until the page's answer is the expected one.
    bool page_shows(LaunchedApp& app, const std::string& expression, const std::string& expected) {
        // Every poll posts a fresh probe and pumps the loop inside this outer pump until that
        // probe is answered.
        return pump_until([&] {
            auto answer =
                app.probe(expression, [this](const auto& condition) { return pump_until(condition); });
            return answer == expected;
        });
    }

    test::ScopedAppFolders m_folders;
    GLibLoop m_loop;
    test::StandInService m_service;
    http::CurlHttpClient m_http{m_loop};
    std::shared_ptr<web::WebKitGtkProcessPool> m_pool;
};

TEST_F(DownloadPageEndToEndTest, DownloadsFromThePageAndListsTheFileAgainAfterARelaunch) {
    // The generated file is 300000 bytes, the size also handed to add_task.
    constexpr std::int64_t kSize = 300000;
    m_service.media().add_generated("clip.mp4", kSize);
    std::string id;
    {
        auto app = launch();
        ASSERT_TRUE(page_shows(*app, "typeof download_home", "object"));

        id = app->page().add_task("", "clip.mp4", m_service.url("media/clip.mp4"), kSize, "", true, false,
                                  "0");
        const std::string row = row_of(id);
        ASSERT_TRUE(page_shows(*app, row + ".querySelector('.name').textContent", "clip.mp4"));
        // A new task's row first shows as paused.
        ASSERT_TRUE(page_shows(*app, row + ".querySelector('.status').textContent", "暂停中"));

        // The page's own start button posts "start".
        app->page().downWeb()->evaluate_script(row + ".querySelector('.start').click()");
        // After the start click, the row shows as finished.
        ASSERT_TRUE(page_shows(*app, row + ".querySelector('.status').textContent", "完毕"));
        EXPECT_TRUE(page_shows(*app, row + ".querySelector('.progress').textContent", "100%"));
        // The stored file must match the served bytes from offset 0 through kSize.
        const std::string file = test::read_file(AppFolders::current().documents + "/clip.mp4");
        EXPECT_EQ(file, m_service.media().read("clip.mp4", 0, kSize).value_or(""));
        ASSERT_NE(app->page().mPlayer(), nullptr);
        EXPECT_TRUE(app->page().playing_music());
    }

    // A new launch on the same folders lists the stored row as finished.
    auto relaunched = launch();
    const std::string row = row_of(id);
    // The relaunched page lists the stored row with the data-status of a finished task and its
    // finished text.
    EXPECT_TRUE(page_shows(*relaunched, row + ".dataset.status", "3"));
    EXPECT_TRUE(page_shows(*relaunched, row + ".querySelector('.status').textContent", "完毕"));
}

TEST_F(DownloadPageEndToEndTest, OpensADownloadedVideoInThePlayerWhichClosesAtItsEndAndByBack) {
    // A short video to watch to its end, and one long enough to be playing still when back is
    // pressed: on a busy machine the short one may play and close within one turn of the loop.
    struct Case {
        const char* file;
        int seconds;
        bool by_back;
    };
    const std::vector<Case> cases = {{"clip.mp4", 3, false}, {"long.mp4", 30, true}};
    // Each file gets its own temporary folder for TestMedia, and those folders live until the test
    // ends.
    std::vector<test::TempDir> media_dirs(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        test::TestMedia media(media_dirs[i].path(), cases[i].seconds);
        m_service.media().add_file(cases[i].file, media.mp4());
    }
    auto app = launch();
    ASSERT_TRUE(page_shows(*app, "typeof download_home", "object"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A size the service does not know falls back to 0.
        const std::int64_t size = m_service.media().size(c.file).value_or(0);
        const std::string id =
            app->page().add_task("", c.file, m_service.url(std::string("media/") + c.file), size, "", true, true,
                                 "0");
        const std::string row = row_of(id);
        ASSERT_TRUE(page_shows(*app, row + ".querySelector('.status').textContent", "完毕"));

        app->page().downWeb()->evaluate_script(row + ".querySelector('.open_file').click()");
        ASSERT_TRUE(pump_until([&] { return app->player() != nullptr; }));
        EXPECT_EQ(app->player()->viewModel()->model().url, AppFolders::current().documents + "/" + c.file);
        if (c.by_back) {
            // Waits until the player plays or has already closed; the next assert reports the
            // early close.
            ASSERT_TRUE(pump_until(
                [&] { return app->player() == nullptr || app->player()->viewModel()->player().is_playing(); }));
            ASSERT_NE(app->player(), nullptr) << "closed before back was pressed";
            app->player()->controlVC()->backBtn().send_actions(ControlEvent::TouchUpInside);
        }
        // Each case passes once the player is gone, whether it closed at the end or by back.
        ASSERT_TRUE(pump_until([&] { return app->player() == nullptr; }));
    }
    // No watch-time request reaches the service during either playback.
    EXPECT_TRUE(m_service.requests("/client/get_watch_time").empty());
}

} // namespace
} // namespace vz
