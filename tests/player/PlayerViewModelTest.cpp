/*
 * Drives PlayerViewModel through a manual loop, a recording HTTP client, a scripted engine factory
 * and recorded player actions, then compares what each of them saw. Every test builds the model
 * through the fixture's make and reaches the engine that construction created through the
 * factory's last engine. It then acts by calling model methods, by sending engine events, or by
 * advancing the loop's clock. Results are read back as the engine's command strings, the action
 * call strings, captured log lines and the HTTP requests with their form fields. Watch-time
 * requests depend on a non-empty play session, and their timer runs only on the loop's clock.
 */
#include "player/PlayerViewModel.h"

#include "TempDir.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "platform/ui/View.h"
#include "player/RecordingHttpClient.h"
#include "player/RecordingPlayerActions.h"
#include "player/ScriptedPlayerEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

using test::RecordingPlayerActions;
using test::ScriptedPlayerEngine;
using Strings = std::vector<std::string>;

// Base URL the model is handed; the watch-time endpoints are matched as this prefix followed by
// their path, such as client/log_watch_time.
constexpr const char* kHost = "http://127.0.0.1:7080/";

// One loop, HTTP client, engine factory and actions recorder serve every model a test makes, so
// commands, calls and fetches accumulate over the whole test unless a test clears them.
class PlayerViewModelTest : public ::testing::Test {
protected:
    // Builds a model for the fixed stream and title with the given cookie and play session. The
    // actions are attached after construction, so only calls made from then on, such as those of
    // start, reach m_actions.
    std::shared_ptr<PlayerViewModel> make(const std::string& cookie = "", const std::string& session = "") {
        auto model = std::make_shared<PlayerViewModel>(
            PlayerViewModel::Services{m_loop, m_http, kHost, m_engines.factory()}, "http://127.0.0.1:1/v.mp4",
            "clip.mp4", false, cookie, session, 300000);
        model->setActions(m_actions);
        return model;
    }
    // The factory's most recent engine, which is the one created by the latest make; after a
    // second make it no longer refers to the first model's engine.
    ScriptedPlayerEngine& engine() { return m_engines.last(); }
    // The "t" values of the watch-time reports sent so far.
    Strings reported_times() const {
        // Walks the fetches in order, so the result lists the reported positions oldest first;
        // form(i) parses the body of the i-th fetch, and at throws, failing the test, if a report
        // lacks its t field.
        Strings times;
        for (std::size_t i = 0; i < m_http.fetches().size(); ++i) {
            if (m_http.fetches()[i].request.url == std::string(kHost) + "client/log_watch_time") {
                times.push_back(m_http.form(i).at("t"));
            }
        }
        return times;
    }

    // Time on this loop moves only when a test advances it, which is why the watch-time cases step
    // it one kWatchTimeMs at a time.
    ManualLoop m_loop;
    test::RecordingHttpClient m_http;
    test::ScriptedEngineFactory m_engines;
    // Held by shared pointer because setActions takes it that way; tests clear its calls between
    // phases to look at one step at a time.
    std::shared_ptr<RecordingPlayerActions> m_actions = std::make_shared<RecordingPlayerActions>();
};

TEST_F(PlayerViewModelTest, SetsTheEngineUpAndStartsItWithTheCookieOnlyWhenThereIsOne) {
    struct Case {
        std::string cookie;
        Strings start_commands;
    };
    // With a cookie, start first hands the engine a Cookie header option; with an empty cookie
    // that option is left out and only autoplay and prepare follow.
    const std::vector<Case> cases{
        {"user_id=u1", {"option 1 headers=Cookie:user_id=u1", "autoplay 1", "prepareToPlay"}},
        {"", {"autoplay 1", "prepareToPlay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        auto model = make(c.cookie);
        // These four setup commands come from construction alone, before start; the engine also
        // gets the stream URL as its content.
        EXPECT_EQ(engine().commands(), (Strings{"max buffer 5242880", "software decoding", "pause in background 1",
                                                "log writing 1"}));
        EXPECT_EQ(engine().content(), "http://127.0.0.1:1/v.mp4");
        // Clearing both records here leaves only what start itself sends, so the expected lists
        // below hold start's commands and control calls and nothing from construction.
        engine().clear_commands();
        m_actions->calls.clear();
        model->start();
        EXPECT_EQ(engine().commands(), c.start_commands);
        EXPECT_EQ(m_actions->calls, (Strings{"updateTitle clip.mp4", "startLoadingAnimation", "updatePreviousState 0",
                                             "updateNextState 0", "updateDownoadable 0"}));
        // The last video-log entry is the timing line written around prepareToPlay, so its text
        // starts with the call's name and ends with a millisecond figure and a newline.
        ASSERT_FALSE(m_actions->video_log.empty());
        EXPECT_TRUE(m_actions->video_log.back().starts_with("prepareToPlay = "));
        EXPECT_TRUE(m_actions->video_log.back().ends_with("ms \n"));
    }
    // Both cases make a model with an empty play session, which is why no request of any kind goes
    // out.
    EXPECT_TRUE(m_http.fetches().empty()) << "no play session, no request";
}

TEST_F(PlayerViewModelTest, TurnsEngineEventsIntoCallsOnTheControls) {
    struct Case {
        const char* name;
        MediaEventKind kind;
        int reason;
        bool foreign;
        Strings calls;
        const char* log_line;
    };
    // Finish reasons 0, 1 and 2 each log their own line, while reason 7 logs none but still pops
    // the player. MediaChangeEnd with reason 0 shows success, -1 failure and 5 nothing. The Paused
    // engine state is shown as updatePlayerState 2. The foreign cases come from another engine and
    // must change nothing.
    const std::vector<Case> cases{
        {"prepared", MediaEventKind::Prepared, 0, false,
         {"stopLoadingAnimation", "updateDuration 30.0", "updateResolution 320x240", "updateBitrateList none 0"},
         nullptr},
        {"finish 0", MediaEventKind::Finished, 0, false, {"popPlayer"}, "player finish with reason: play to end time"},
        {"finish 1", MediaEventKind::Finished, 1, false, {"popPlayer"},
         "player finished with reason: error, player this play all log : open failed: 403"},
        {"finish 2", MediaEventKind::Finished, 2, false, {"popPlayer"}, "player finished with reason: stopped by user"},
        {"finish 7", MediaEventKind::Finished, 7, false, {"popPlayer"}, nullptr},
        {"state", MediaEventKind::StateChanged, 0, false, {"updatePlayerState 2"}, nullptr},
        {"buffering start", MediaEventKind::BufferingStart, 0, false, {"startLoadingAnimation"}, "buffering start"},
        {"buffering end", MediaEventKind::BufferingEnd, 0, false, {"stopLoadingAnimation"}, nullptr},
        {"size", MediaEventKind::NaturalSizeChanged, 0, false, {"updateResolution 320x240"}, nullptr},
        {"seek", MediaEventKind::SeekComplete, 0, false, {}, "player seek completed"},
        {"change start", MediaEventKind::MediaChangeStart, 0, false, {"showStartChangeMedia"}, nullptr},
        {"change 0", MediaEventKind::MediaChangeEnd, 0, false, {"showEndChangeMedia 1"}, nullptr},
        {"change -1", MediaEventKind::MediaChangeEnd, -1, false, {"showEndChangeMedia 0"}, nullptr},
        {"change 5", MediaEventKind::MediaChangeEnd, 5, false, {}, nullptr},
        {"decoder", MediaEventKind::VideoDecoderOpened, 0, false, {}, "onPlayerVideoDecoderOpen:0"},
        {"foreign prepared", MediaEventKind::Prepared, 0, true, {}, nullptr},
        {"foreign finish", MediaEventKind::Finished, 0, true, {}, nullptr},
    };
    test::TempDir dir;
    const std::string log_path = dir.path() + "/engine.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine's log file is rewritten before every case so that an error finish (reason 1)
        // can append its text, open failed: 403, to the logged line.
        std::ofstream(log_path) << "open failed: 403";
        auto model = make();
        // These values are what the model reads back when an event arrives: Prepared shows the 30
        // s length as 30.0 and the 320 by 240 size, and the size event shows the same size.
        engine().state = MediaPlaybackState::Paused;
        engine().length = 30;
        engine().size = MediaSize{320, 240};
        engine().log_path = log_path;
        engine().clear_commands();
        m_actions->calls.clear();
        LogCapture log;
        if (c.foreign) {
            // An id one past the model's engine names an engine the model did not create, so the
            // model must ignore the event.
            engine().send_from(engine().id() + 1, c.kind, c.reason);
        } else {
            engine().send(c.kind, c.reason);
        }
        EXPECT_EQ(m_actions->calls, c.calls);
        if (c.log_line != nullptr) {
            EXPECT_TRUE(log.contains(c.log_line));
        }
        // Only a finish from the model's own engine switches the engine's log writing off and
        // deletes its log, once each.
        const bool finished = c.kind == MediaEventKind::Finished && !c.foreign;
        EXPECT_EQ(engine().count("log writing 0"), finished ? 1u : 0u);
        EXPECT_EQ(engine().count("delete log"), finished ? 1u : 0u);
        // "player finish" is a prefix of both the "finish with" and the "finished with" lines, so
        // reasons 0 to 2 each match once and reason 7 matches zero times.
        EXPECT_EQ(log.count("player finish"), finished && c.reason >= 0 && c.reason <= 2 ? 1u : 0u);
    }
}

TEST_F(PlayerViewModelTest, AFinishLeavesTheLogOffUntilTheNextEngineAndAMissingLogReadsAsEmpty) {
    auto first = make();
    // A log path that cannot be opened makes the error line end right after its colon and space,
    // as though the log were empty.
    engine().log_path = "/nonexistent/engine.log";
    LogCapture log;
    engine().send(MediaEventKind::Finished, 1);
    EXPECT_TRUE(log.contains("player finished with reason: error, player this play all log : "));
    EXPECT_FALSE(engine().log_writing);
    // A second make creates a new engine, which construction sets writing its log again, so a
    // finish only affects the engine it came from.
    auto second = make();
    EXPECT_TRUE(engine().log_writing);
}

TEST_F(PlayerViewModelTest, PlayPausesOnlyAPlayingEngineAndAppearancesNeverPause) {
    struct Case {
        MediaPlaybackState state;
        const char* toggle;
        const char* on_appearance;
    };
    // play toggles: only Playing is paused, and every other state, SeekingWhilePlaying included,
    // is played. playIfNotPlaying sends play unless the engine is Playing or SeekingWhilePlaying,
    // and never pauses.
    const std::vector<Case> cases{
        {MediaPlaybackState::Stopped, "play", "play"},
        {MediaPlaybackState::Playing, "pause", nullptr},
        {MediaPlaybackState::Paused, "play", "play"},
        {MediaPlaybackState::SeekingWhilePlaying, "play", nullptr},
        {MediaPlaybackState::PreparedNotStarted, "play", "play"},
    };
    auto model = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        engine().state = c.state;
        engine().clear_commands();
        model->play();
        EXPECT_EQ(engine().commands(), Strings{c.toggle});

        // The state is set again so the second call sees the case's state whatever the first
        // command did to the scripted engine.
        engine().state = c.state;
        engine().clear_commands();
        model->playIfNotPlaying();
        EXPECT_EQ(engine().commands(), c.on_appearance ? Strings{c.on_appearance} : Strings{});
    }
}

TEST_F(PlayerViewModelTest, CarriesOutTheControlsRequests) {
    auto model = make();
    engine().playable = 12.5;
    engine().position = 7.25;
    engine().speed = 2048;
    engine().clear_commands();
    // As the expected list shows, scale maps 3 to scaling 2 and 0 to scaling 1, rate keeps 2.9 and
    // seek prints two decimals; render and changeBitrate send no engine command.
    model->scale(3);
    model->scale(0);
    model->playbackRate(2.9F);
    model->seek(42);
    model->render(10);
    model->changeBitrate(1);
    model->controlStop();
    EXPECT_EQ(engine().commands(), (Strings{"scaling 2", "scaling 1", "rate 2.9", "seek 42.00", "stop"}));
    double playable = 0;
    double position = 0;
    double speed = 0;
    // realtimeVariable writes the engine's playable time, position and speed into its three
    // out-parameters unchanged.
    model->realtimeVariable(playable, position, speed);
    EXPECT_EQ(playable, 12.5);
    EXPECT_EQ(position, 7.25);
    EXPECT_EQ(speed, 2048);
    EXPECT_FALSE(model->hasPrevious());
    EXPECT_FALSE(model->hasNext());
    bool called = false;
    // The model was made with no video source, so download never calls back.
    model->download([&](bool) { called = true; });
    EXPECT_FALSE(called) << "no video source, no download";
}

TEST_F(PlayerViewModelTest, ALaterStartShowsTheSpinnerOnlyWhileUnprepared) {
    auto model = make();
    // Before any Prepared event each start shows the spinner again, so two starts give two
    // startLoadingAnimation calls.
    model->start();
    model->start();
    EXPECT_EQ(m_actions->count("startLoadingAnimation"), 2u);
    engine().length = 30;
    engine().send(MediaEventKind::Prepared);
    m_actions->calls.clear();
    // After Prepared, start repeats the title and the previous, next and download states but no
    // longer starts the spinner.
    model->start();
    EXPECT_EQ(m_actions->calls, (Strings{"updateTitle clip.mp4", "updatePreviousState 0", "updateNextState 0",
                                         "updateDownoadable 0"}));
}

TEST_F(PlayerViewModelTest, LayoutInsertsTheRenderViewBehindEverythingOnceAndThenOnlyResizesIt) {
    auto model = make();
    auto root = std::make_shared<View>(Rect{0, 0, 844, 390});
    auto controls = std::make_shared<View>();
    root->add_subview(controls);
    // The first layout puts the engine's render view at index 0, below the controls already in
    // root, with root's full frame.
    model->layout(*root);
    ASSERT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(root->subviews()[0], engine().render_view());
    EXPECT_EQ(engine().render_view()->frame(), (Rect{0, 0, 844, 390}));
    // After the root turns from landscape to portrait, a second layout keeps the subview count at
    // 2 and only resizes the render view.
    root->set_frame(Rect{0, 0, 390, 844});
    model->layout(*root);
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(root->subviews()[0], engine().render_view());
    EXPECT_EQ(engine().render_view()->frame(), (Rect{0, 0, 390, 844}));
}

// Watch-time reports and the resume position.

TEST_F(PlayerViewModelTest, ReportsTheWatchTimeEveryTenSecondsAtLeastSixSecondsOnAndNeverBack) {
    struct Case {
        const char* name;
        std::vector<double> positions;
        MediaPlaybackState state;
        Strings sent;
    };
    // Traced from the cases, a report is sent when the position is at least 6 s past the last one
    // sent, starting from 0. So 6 after 5.9 sends, 16 is 10 past 6 and sends, 21 is only 5 past 16
    // and does not. After 100, a seek back to 50 and then 105.9 send nothing until 106. A paused
    // engine still reports 30 once, 0 never reaches 6, and NaN passes no comparison.
    const std::vector<Case> cases{
        {"5.9 then 6.0", {5.9, 6.0}, MediaPlaybackState::Playing, {"6"}},
        {"16 and 21 after 6", {6, 16, 21}, MediaPlaybackState::Playing, {"6", "16"}},
        {"seek back from 100 to 50", {100, 50, 105.9, 106}, MediaPlaybackState::Playing, {"100", "106"}},
        {"paused", {30, 30, 30}, MediaPlaybackState::Paused, {"30"}},
        {"preparing", {0, 0}, MediaPlaybackState::Paused, {}},
        {"not a number", {std::nan("")}, MediaPlaybackState::Playing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client and factory per case keep each case's fetches apart, while the fixture's
        // loop is shared and only moves forward.
        test::RecordingHttpClient http;
        test::ScriptedEngineFactory engines;
        auto model = std::make_shared<PlayerViewModel>(PlayerViewModel::Services{m_loop, http, kHost, engines.factory()},
                                                       "http://127.0.0.1:1/v.mp4", "clip.mp4", false, "", "s-1", 1);
        engines.last().state = c.state;
        for (double position : c.positions) {
            engines.last().position = position;
            // Each advance of one interval fires one tick, which reads the position just set.
            m_loop.advance(PlayerViewModel::kWatchTimeMs);
        }
        Strings sent;
        for (std::size_t i = 0; i < http.fetches().size(); ++i) {
            const http::Request& request = http.fetches()[i].request;
            if (request.url != std::string(kHost) + "client/log_watch_time") {
                continue;
            }
            const auto form = http.form(i);
            // Every report is a POST with a 10 s time-out whose form carries type, version, the
            // play session and the position as t.
            EXPECT_EQ(request.method, http::Method::Post);
            EXPECT_EQ(request.timeout, std::chrono::seconds(10));
            EXPECT_EQ(form.at("type"), "ios");
            EXPECT_EQ(form.at("ver"), "3.0");
            EXPECT_EQ(form.at("play_session"), "s-1");
            sent.push_back(form.at("t"));
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(PlayerViewModelTest, WithoutAPlaySessionNothingIsAskedOrReported) {
    auto model = make("user_id=u1", "");
    model->start();
    engine().state = MediaPlaybackState::Playing;
    engine().length = 599.9;
    engine().send(MediaEventKind::Prepared);
    engine().position = 60;
    m_loop.advance(60000);
    // With no session, neither the start, the Prepared event nor a minute of ticks at position 60
    // sends any request.
    EXPECT_TRUE(m_http.fetches().empty());
}

TEST_F(PlayerViewModelTest, ReportsTheLengthTruncatedAtEachPreparedEvent) {
    auto model = make("", "s-1");
    engine().length = 599.9;
    engine().send(MediaEventKind::Prepared);
    // get_watch_time goes out at construction and log_vl on Prepared, in that order.
    ASSERT_EQ(m_http.urls(), (Strings{std::string(kHost) + "client/get_watch_time", std::string(kHost) + "client/log_vl"}));
    // The 599.9 s length is truncated toward zero and sent as 599 in the l field.
    EXPECT_EQ(m_http.form(1).at("l"), "599");
    EXPECT_EQ(m_http.form(0), (std::map<std::string, std::string>{{"type", "ios"}, {"ver", "3.0"}, {"play_session", "s-1"}}));
}

TEST_F(PlayerViewModelTest, AfterCloseRepliesAndTicksTouchNothing) {
    auto model = make("", "s-1");
    // Dropping the test's only reference destroys the model while its construction-time request,
    // fetch 0, is still unanswered.
    model.reset();
    LogCapture log;
    // The reply carries a time of 20, which a live model would turn into the logged line checked
    // below.
    m_http.answer(0, R"({"code":1,"data":{"time":20}})");
    m_loop.advance(30000);
    // After 30 s of loop time the construction request is still the only fetch, so the watch-time
    // timer ended with the model.
    EXPECT_EQ(m_http.fetches().size(), 1u) << "no report after close";
    EXPECT_FALSE(log.contains("上次播放位置")) << "the reply reached a view model that has gone";
}

} // namespace
} // namespace vz
