#include "player/PlayerViewModel.h"

#include "StandInService.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "platform/http/CurlHttpClient.h"
#include "player/RecordingHttpClient.h"
#include "player/RecordingPlayerActions.h"
#include "player/ScriptedPlayerEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// The last-position reply of the service, read by the view model and sought once playback runs.
TEST(PlayerResumeTest, SeeksOnceToTheLastPositionWhenPlaybackRunsAndOnlyToOneTheVideoHas) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        // Whether the engine already plays when the reply arrives.
        bool playing_at_reply;
        // The seek command, when there is one.
        std::optional<std::string> seek;
    };
    // A time of 754 within the length of 1000 is sought as given, whether sent as a number or as
    // text. A missing, negative, at-or-past-the-end or unrepresentable time seeks to 0. A body
    // that is not JSON, a code of 0 or a status of 500 gives no seek and no tip.
    const std::vector<Case> cases{
        {"754 while preparing", 200, R"({"code":1,"data":{"time":754}})", false, "seek 754.00"},
        {"754 while playing", 200, R"({"code":1,"data":{"time":754}})", true, "seek 754.00"},
        {"texts", 200, R"({"code":"1","data":{"time":"754"}})", true, "seek 754.00"},
        {"no time", 200, R"({"code":1,"data":{}})", true, "seek 0.00"},
        {"not JSON", 200, "<html>busy</html>", true, std::nullopt},
        {"code 0", 200, R"({"code":0,"data":{"time":754}})", true, std::nullopt},
        {"500", 500, R"({"code":1,"data":{"time":754}})", true, std::nullopt},
        {"negative", 200, R"({"code":1,"data":{"time":-5}})", true, "seek 0.00"},
        {"at the end", 200, R"({"code":1,"data":{"time":1000}})", true, "seek 0.00"},
        {"past the end", 200, R"({"code":1,"data":{"time":4000}})", true, "seek 0.00"},
        {"beyond 64 bits", 200, R"({"code":1,"data":{"time":1e300}})", true, "seek 0.00"},
        {"huge text", 200, R"({"code":1,"data":{"time":"-99999999999999999999999"}})", true, "seek 0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StandInService service;
        // Every case answers the watch-time path with its own status and body.
        service.site().client_api().set_canned_reply("/client/get_watch_time", std::make_pair(c.status, c.body));
        ManualLoop loop;
        http::CurlHttpClient http(loop);
        test::ScriptedEngineFactory engines;
        auto actions = std::make_shared<test::RecordingPlayerActions>();
        LogCapture log;
        // The final 1000 matches engine.length below, and "s-7" is the session that the request
        // must carry.
        auto model = std::make_shared<PlayerViewModel>(
            PlayerViewModel::Services{loop, http, service.base_url(), engines.factory()}, service.url("media/v.mp4"),
            "v.mp4", false, "", "s-7", 1000);
        model->setActions(actions);
        test::ScriptedPlayerEngine& engine = engines.last();
        engine.length = 1000;
        engine.state = c.playing_at_reply ? MediaPlaybackState::Playing : MediaPlaybackState::Paused;
        // Pumps the loop until the model logs either a handled reply or an error, so every check
        // below runs after the reply.
        ASSERT_TRUE(loop.pump_until([&] { return log.contains("play_session_request:") || log.contains("err:::"); }));
        EXPECT_EQ(log.contains("err:::"), c.status != 200);

        // One wait period passes after the reply. While the engine is paused the seek must not
        // happen yet; once playback starts, the next period brings the seek.
        loop.advance(PlayerViewModel::kResumeWaitMs);
        if (!c.playing_at_reply) {
            EXPECT_EQ(engine.count("seek 754.00"), 0u) << "no seek before playback runs";
            engine.state = MediaPlaybackState::Playing;
            loop.advance(PlayerViewModel::kResumeWaitMs);
        }
        // Five more periods show that the seek is never repeated.
        loop.advance(5 * PlayerViewModel::kResumeWaitMs);
        Strings seeks;
        for (const std::string& command : engine.commands()) {
            if (command.starts_with("seek")) {
                seeks.push_back(command);
            }
        }
        EXPECT_EQ(seeks, c.seek ? Strings{*c.seek} : Strings{});
        // The tip appears exactly once when a seek happens, and never otherwise.
        EXPECT_EQ(actions->count("show_video_tip 已跳到上次播放位置"), c.seek ? 1u : 0u);
        const auto asked = service.requests("/client/get_watch_time");
        // There is exactly one request however the reply turns out, so nothing is retried.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].form.at("play_session"), "s-7");
    }
}

// The jump belongs to the start of playback: once playback has run and been paused, whether by
// the user or for casting, it goes on from where it was, wherever the reply comes in between.
TEST(PlayerResumeTest, APauseAfterPlaybackHasRunEndsTheWaitForTheJump) {
    // What the engine does, and when the reply comes.
    enum class Step { Play, Pause, Reply };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool jumps;
    };
    const std::vector<Case> cases{
        {"reply, play", {Step::Reply, Step::Play}, true},
        {"paused while preparing, reply, play", {Step::Pause, Step::Reply, Step::Play}, true},
        {"reply, play, pause before the first tick",
         {Step::Reply, Step::Play, Step::Pause, Step::Play},
         false},
        {"play, pause, reply", {Step::Play, Step::Pause, Step::Reply, Step::Play}, false},
        {"play, pause, play, reply", {Step::Play, Step::Pause, Step::Play, Step::Reply}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualLoop loop;
        test::RecordingHttpClient http;
        test::ScriptedEngineFactory engines;
        auto model = std::make_shared<PlayerViewModel>(
            PlayerViewModel::Services{loop, http, "http://127.0.0.1:9/", engines.factory()},
            "http://127.0.0.1:9/media/v.mp4", "v.mp4", false, "", "s-7", 1000);
        test::ScriptedPlayerEngine& engine = engines.last();
        engine.length = 1000;
        engine.state = MediaPlaybackState::Paused;
        // The model asks for the position at construction, and answer(0, ...) below replies to
        // this first fetch.
        ASSERT_EQ(http.fetches().size(), 1u);
        // A pause before any play does not end the wait. A pause after play while the wait runs
        // does end it, so "reply, play, pause, play" and "play, pause, reply" give no jump. "Play,
        // pause, play, reply" jumps because playback runs again when the reply comes.
        for (const Step step : c.steps) {
            // All within the same second, before any tick of the wait.
            if (step == Step::Reply) {
                http.answer(0, R"({"code":1,"data":{"time":46}})");
                continue;
            }
            engine.state = step == Step::Play ? MediaPlaybackState::Playing : MediaPlaybackState::Paused;
            engine.send(MediaEventKind::StateChanged);
            // Lets the model handle the state change before the next step, without advancing time.
            loop.run_until_idle();
        }
        // Five wait periods give any pending jump time to fire, and a repeated jump would show as
        // a count of 2.
        loop.advance(5 * PlayerViewModel::kResumeWaitMs);
        EXPECT_EQ(engine.count("seek 46.00"), c.jumps ? 1u : 0u);
    }
}

} // namespace
} // namespace vz
