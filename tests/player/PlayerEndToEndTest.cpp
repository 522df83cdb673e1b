#include "player/PlayerVC.h"

#include "StandInService.h"
#include "TempDir.h"
#include "UiTestBed.h"
#include "base/Log.h"
#include "downloads/webServer.h"
#include "media/MediaFixtures.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/NavigationScreen.h"
#include "player/MediaPlayerEngine.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerDevices.h"
#include "player/PlayerProgressView.h"
#include "player/RecordingHttpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// SDL keeps its audio subsystem until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}

namespace vz {
namespace {

using namespace std::chrono_literals;

constexpr int kMediaSeconds = 30;
constexpr const char* kSession = "session-e2e";

// The player screen on the real engine, pushed over a home screen, against the stand-in service.
class PlayerEndToEndTest : public ::testing::Test {
protected:
    // Runs once before the first test, so the clip is made once and only read afterwards. The
    // overwrite flag 0 lets an SDL_AUDIODRIVER already set in the environment win.
    static void SetUpTestSuite() {
        // No sound card on build machines: SDL's dummy device plays in real time into nowhere.
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        s_folder = std::make_unique<test::TempDir>();
        s_media = std::make_unique<test::TestMedia>(s_folder->path(), kMediaSeconds);
    }
    // Reverse of creation order: the media lives under the folder's path, so it is dropped before
    // the folder.
    static void TearDownTestSuite() {
        s_media.reset();
        s_folder.reset();
    }

    // The navigation screen must be the window's root before any push; settle lets the root screen
    // finish appearing.
    void SetUp() override {
        m_bed.window().set_root_screen(m_navigation);
        m_bed.settle();
    }
    // Completes any push or pop animation first, so nothing animates against a torn-down window.
    void TearDown() override {
        m_bed.ui.finish_pending_transition();
        m_bed.window().teardown();
    }

    // Builds the player's services from the test devices with the given client, host and real
    // engine factory, then feeds the view model URL, cookie, session and size and pushes it
    // animated. The returned shared pointer lets a test check that the player is freed after it
    // closes.
    std::shared_ptr<PlayerVC> open(http::HttpClient& http, const std::string& host, const std::string& url,
                                   const std::string& cookie, const std::string& session, std::int64_t size) {
        auto player = std::make_shared<PlayerVC>(
            m_bed.ui, m_devices.services(m_bed.loop, http, host, MediaPlayerEngine::factory(m_bed.loop), false));
        player->setViewModel(url, "clip.mp4", false, cookie, session, size);
        m_navigation->push(player, true);
        return player;
    }
    // Returns false when the deadline passes, so the ASSERTs around it fail instead of hanging the
    // run.
    bool wait(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s) {
        return m_bed.loop.pump_with_time_until(condition, 20, deadline);
    }
    // Closed means only the home screen is left on the stack and no pop animation is still
    // running.
    bool closed() const { return m_navigation->stack().size() == 1 && !m_bed.ui.transition_pending(); }
    static bool playing(PlayerVC& player) { return player.viewModel()->player().is_playing(); }

    static std::unique_ptr<test::TempDir> s_folder;
    static std::unique_ptr<test::TestMedia> s_media;

    test::ScopedAppFolders m_folders;
    test::UiTestBed m_bed;
    test::TempDir m_photos;
    // Depends on m_bed and m_photos, which are declared above it and therefore built first; m_home
    // likewise precedes m_navigation, which takes it as root.
    test::PlayerDevices m_devices{m_bed.loop, m_photos.path()};
    std::shared_ptr<Screen> m_home = std::make_shared<Screen>(m_bed.ui, "home");
    std::shared_ptr<NavigationScreen> m_navigation =
        std::make_shared<NavigationScreen>(m_bed.ui, "navigationViewController", m_home);
};

std::unique_ptr<test::TempDir> PlayerEndToEndTest::s_folder;
std::unique_ptr<test::TestMedia> PlayerEndToEndTest::s_media;

TEST_F(PlayerEndToEndTest, StreamsWithTheCookieResumesReportsAndStopsTalkingAfterBack) {
    test::StandInService service;
    service.media().add_file("clip.mp4", s_media->mp4_faststart());
    // One even split gives a single part, index 0, whose cookie is required below.
    ASSERT_TRUE(service.media().split_even("clip.mp4", 1).has_value());
    service.media().require_cookie("clip.mp4", 0, "sid=abc");
    service.site().client_api().set_canned_reply("/client/get_watch_time",
                                                 std::make_pair(200, std::string(R"({"code":1,"data":{"time":20}})")));
    http::CurlHttpClient http(m_bed.loop);
    LogCapture log;
    // Address of part 0; the first character of the part path is dropped before the service builds
    // the URL.
    const std::string url = service.url(service.media().parts("clip.mp4").at(0).path.substr(1));
    auto player = open(http, service.base_url(), url, "sid=abc", kSession, 1000);
    PlayerControlVC& controls = *player->controlVC();

    // The resume tip appears once the canned time has been read; the log must also record position
    // 20.
    ASSERT_TRUE(wait([&] { return controls.info_label().text() == PlayerViewModel::kResumeTip; }));
    EXPECT_TRUE(log.contains("上次播放位置：20"));
    // A seek lands on the key frame before its target, so wait until the picture has played past it.
    ASSERT_TRUE(wait([&] { return player->viewModel()->player().current_position() >= 20.5; }));
    // The length report arrives on its own after opening and must equal the 30 s clip.
    ASSERT_TRUE(wait([&] { return service.site().client_api().video_length(kSession).has_value(); }));
    EXPECT_EQ(service.site().client_api().video_length(kSession), kMediaSeconds);
    // Reports come every 10 s, at the position reached.
    m_bed.loop.advance(PlayerViewModel::kWatchTimeMs);
    // After the virtual clock moves one report interval, a watch-time report must arrive at no
    // less than the resumed 20 s.
    ASSERT_TRUE(wait([&] { return service.site().client_api().watch_time(kSession).has_value(); }));
    EXPECT_GE(*service.site().client_api().watch_time(kSession), 20);

    controls.backBtn().send_actions(ControlEvent::TouchUpInside);
    ASSERT_TRUE(wait([&] { return closed(); }));
    EXPECT_TRUE(log.contains("player finished with reason: stopped by user"));
    // If the weak pointer expires after the local reset, nothing else, timers included, still owns
    // the player.
    std::weak_ptr<PlayerVC> weak_player = player;
    player.reset();
    EXPECT_TRUE(weak_player.expired());
    // Snapshot of the request count; 30 s of virtual time plus 200 ms of real pumping with a
    // never-true condition must add no request.
    const std::size_t requests = service.requests().size();
    m_bed.loop.advance(30000);
    (void)m_bed.loop.pump_until([] { return false; }, 200ms);
    EXPECT_EQ(service.requests().size(), requests) << "no request once the player has gone";
}

// Three parts, each requiring its own cookie, are served as one big file through a local web
// server; resuming at 25 s must fetch from the last part.
TEST_F(PlayerEndToEndTest, PlaysABigFileOfThreePartsWithTheirOwnCookiesFromThePositionInTheLastPart) {
    test::StandInService service;
    service.media().add_file("clip.mp4", s_media->mp4_faststart());
    ASSERT_TRUE(service.media().split_even("clip.mp4", 3).has_value());
    std::vector<partFileData> records;
    std::int64_t total = 0;
    int index = 0;
    for (const auto& part : service.media().parts("clip.mp4")) {
        const std::string cookie = "part=" + std::to_string(index);
        service.media().require_cookie("clip.mp4", static_cast<std::size_t>(index), cookie);
        // Each record holds a part's URL, cookie and size; total becomes the full size handed to
        // both the server and the player.
        records.push_back(partFileData::initWithUrl(service.url(part.path.substr(1)), cookie, part.size));
        total += part.size;
        ++index;
    }
    service.site().client_api().set_canned_reply("/client/get_watch_time",
                                                 std::make_pair(200, std::string(R"({"code":1,"data":{"time":25}})")));
    webServer::Options options;
    options.first_port = 0;
    auto local_server = webServer::init(m_bed.loop, options);
    // The player only sees the local server's URL with an empty cookie; per-part cookies travel in
    // the records.
    const std::string url = local_server->addBigFile(bigFileData::initWithFullSize(total, records, false));
    http::CurlHttpClient http(m_bed.loop);
    const std::string last_part = service.media().parts("clip.mp4").at(2).path;
    // Counted before opening, so the later comparison sees only requests made by the player.
    const int last_part_before = service.media().request_count(last_part);

    auto player = open(http, service.base_url(), url, "", kSession, total);
    ASSERT_TRUE(wait([&] { return player->controlVC()->info_label().text() == PlayerViewModel::kResumeTip; }));
    ASSERT_TRUE(wait([&] { return player->viewModel()->player().current_position() >= 25; }));
    EXPECT_GT(service.media().request_count(last_part), last_part_before);
    player->controlVC()->backBtn().send_actions(ControlEvent::TouchUpInside);
    ASSERT_TRUE(wait([&] { return closed(); }));
}

// Plays the local clip; port 9 on the loopback host is given as the service host, and the
// recording client's empty fetch list proves nothing was asked.
TEST_F(PlayerEndToEndTest, PlaysADownloadedFileToItsEndWithoutAskingTheServiceAndCloses) {
    test::RecordingHttpClient http;
    LogCapture log;
    auto player = open(http, "http://127.0.0.1:9/", s_media->mp4(), "", "", 0);
    ASSERT_TRUE(wait([&] { return playing(*player); }));
    // The user drags the slider close to the end.
    player->viewModel()->seek(kMediaSeconds - 1.5);
    ASSERT_TRUE(wait([&] { return closed(); }));
    EXPECT_TRUE(log.contains("player finish with reason: play to end time"));
    EXPECT_TRUE(http.fetches().empty());
}

TEST_F(PlayerEndToEndTest, AWrongCookieEndsInAnErrorWhoseLogHidesTheCookieAndClosesThePlayer) {
    test::StandInService service;
    service.media().add_file("clip.mp4", s_media->mp4_faststart());
    ASSERT_TRUE(service.media().split_even("clip.mp4", 1).has_value());
    service.media().require_cookie("clip.mp4", 0, "sid=abc");
    test::RecordingHttpClient http;
    LogCapture log;
    const std::string url = service.url(service.media().parts("clip.mp4").at(0).path.substr(1));
    auto player = open(http, service.base_url(), url, "sid=wrong-secret", "", 1000);
    ASSERT_TRUE(wait([&] { return closed(); }));
    const std::string prefix = "player finished with reason: error, player this play all log : ";
    std::string error_line;
    // Keeps the last line starting with the prefix.
    for (const std::string& line : log.lines()) {
        if (line.starts_with(prefix)) {
            error_line = line;
        }
    }
    ASSERT_FALSE(error_line.empty());
    EXPECT_GT(error_line.size(), prefix.size()) << "the engine's log was written";
    EXPECT_EQ(error_line.find("wrong-secret"), std::string::npos);
}

TEST_F(PlayerEndToEndTest, TheControlsPauseSeekChangeTheSpeedPlayFastAndTakeASnapshot) {
    // Landscape 844 x 390 size; the point (420, 200) is taken as empty of controls.
    m_bed.window().set_size(Size{844, 390});
    test::RecordingHttpClient http;
    auto player = open(http, "http://127.0.0.1:9/", s_media->mp4(), "", "", 0);
    PlayerEngine& engine = player->viewModel()->player();
    PlayerControlVC& controls = *player->controlVC();
    ASSERT_TRUE(wait([&] { return engine.is_playing() && engine.current_position() > 0.5; }));

    // A double tap on the blank area pauses, another plays again.
    const Point blank{420, 200};
    // First pass: two taps 100 ms apart pause playback; second pass: the same gesture resumes it.
    for (const bool playing_after : {false, true}) {
        SCOPED_TRACE(playing_after ? "play" : "pause");
        m_bed.tap(blank);
        m_bed.advance(100);
        m_bed.tap(blank);
        ASSERT_TRUE(wait([&] { return engine.is_playing() == playing_after; }));
    }

    // A pan of 25.32 pt across the 844 pt screen seeks 15 s on when the finger lifts.
    ASSERT_TRUE(wait([&] { return controls.slider().value() > 0.5F; }));
    const double from = controls.slider().value();
    m_bed.drag({{300, 200}, {316, 200}, {325.32, 200}});
    ASSERT_TRUE(wait([&] { return engine.current_position() >= from + 14.5; }));
    EXPECT_LT(engine.current_position(), from + 17);

    // The speed button opens the speed view; picking index 2 must give rate 1.5.
    controls.speed_btn().send_actions(ControlEvent::TouchUpInside);
    EXPECT_FALSE(controls.speedView().hidden());
    controls.onSpeedChange(2);
    EXPECT_FLOAT_EQ(engine.playback_rate(), 1.5F);

    // Holding for kLongTouchMs of virtual time switches to 2.9 without pausing; lifting restores
    // the 1.5 picked before.
    m_bed.window().touch_began(blank);
    m_bed.advance(PlayerControlVC::kLongTouchMs);
    EXPECT_FLOAT_EQ(engine.playback_rate(), 2.9F);
    EXPECT_TRUE(engine.is_playing());
    m_bed.window().touch_ended(blank);
    EXPECT_FLOAT_EQ(engine.playback_rate(), 1.5F);

    // The snapshot must land in the album as a PNG of 320 x 240.
    controls.snapshotButton().send_actions(ControlEvent::TouchUpInside);
    ASSERT_TRUE(wait([&] { return m_devices.album.saved().size() == 1; }));
    std::ifstream file(m_devices.album.saved()[0], std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // 24 bytes are needed to reach the height bytes at offsets 22 and 23.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Width and height are big-endian 4-byte fields in the IHDR chunk at offsets 16 and 20; only
    // their low two bytes are compared, which covers values below 65536.
    EXPECT_EQ((static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]), 320);
    EXPECT_EQ((static_cast<unsigned char>(png[22]) << 8) | static_cast<unsigned char>(png[23]), 240);

    controls.backBtn().send_actions(ControlEvent::TouchUpInside);
    ASSERT_TRUE(wait([&] { return closed(); }));
}

} // namespace
} // namespace vz
