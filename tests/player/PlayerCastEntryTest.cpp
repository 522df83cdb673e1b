/*
 * Drives the player's cast entry through a CastStage. Gravity samples are injected into the
 * headless motion source and taps land on the rotate button, and the test checks the orientation
 * codes that the stage records through forceOrientationSet. The cast button, the renderer search
 * and the cast panel are also walked through, and the scripted engine's command list shows what
 * the player paused, prepared, played or sought. Tests that present the renderer search first
 * enter a loopback network namespace and skip when they cannot. Each case builds its own stage,
 * whose destructor clears the shared control point and the Wi-Fi variable again.
 */
#include "player/PlayerCastEntry.h"

#include "CastStage.h"
#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerViewModel.h"
#include "player/SearchDeviceViewController.h"
#include "upnp/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// One step of a phone's life: a gravity sample or a tap on the rotate button.
struct MotionStep {
    // Empty when the step is a tap on the rotate button rather than a sample.
    std::optional<Gravity> gravity;
    // The orientation the cast entry reports after the step. In this table gravity along +x reads
    // 3 and along -x reads 4, while 1 and 2 are the sides the comments below call portrait and
    // upside down.
    std::int64_t device_orientation;
    // The codes forceOrientationSet must record during this step alone, each written as the code
    // followed by the class name of the screen passed.
    Strings codes;
};

// Phone stage: the rotate button shows, the controls do not autorotate and allow only the portrait
// mask, and motion runs with an update interval of 1.0.
TEST(PlayerCastEntryTest, FollowsGravityBetweenLandscapeSidesWhilePortraitIsNotForced) {
    test::CastStage stage(false);
    LogCapture log;
    stage.open(MediaPlaybackState::Playing);
    EXPECT_TRUE(log.contains("Device Motion Available"));
    EXPECT_TRUE(stage.motion.active());
    EXPECT_EQ(stage.motion.update_interval(), 1.0);
    EXPECT_FALSE(stage.controls().roateViewBtn().hidden());
    EXPECT_FALSE(stage.controls().should_autorotate());
    EXPECT_EQ(stage.controls().supported_interface_orientations(), OrientationMasks::Portrait);

    // The last four steps trace the toggle. While 4 is held the button forces 1. A later sample
    // reading 3 updates deviceOrientation but forces nothing. Undoing then forces 4, the side
    // forced before the button, not the newer reading. Only the next sample of 3 forces 3.
    const std::vector<MotionStep> steps{
        // Flat on a table, and a tilt below 0.6 g: no reading.
        {Gravity{0, 0, -1}, 0, {}},
        {Gravity{0.5, -0.55, -0.6}, 0, {}},
        // The side already forced asks for nothing, however often it comes.
        {Gravity{-1, 0, 0}, 4, {}},
        {Gravity{-0.9, 0.1, 0}, 4, {}},
        {Gravity{1, 0, 0}, 3, {"3 PlayerControlVC"}},
        {Gravity{0.98, 0, 0}, 3, {}},
        // Portrait and upside down are read but never followed.
        {Gravity{0, -1, 0}, 1, {}},
        {Gravity{0, 1, 0}, 2, {}},
        // Equal magnitudes: the vertical axis decides.
        {Gravity{0.7, 0.7, 0}, 2, {}},
        {Gravity{-1, 0, 0}, 4, {"4 PlayerControlVC"}},
        // The rotate button forces portrait; motion then changes nothing until it is undone.
        {std::nullopt, 4, {"1 PlayerControlVC"}},
        {Gravity{1, 0, 0}, 3, {}},
        {std::nullopt, 3, {"4 PlayerControlVC"}},
        {Gravity{1, 0, 0}, 3, {"3 PlayerControlVC"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const MotionStep& step = steps[i];
        SCOPED_TRACE(i);
        // Cleared on every step, so each step's codes are compared on their own.
        stage.codes.clear();
        if (step.gravity) {
            // The tablet test below expects inject to return false when updates are not running,
            // so a failure here means motion stopped early.
            ASSERT_TRUE(stage.motion.inject(*step.gravity));
        } else {
            stage.controls().roateViewBtn().send_actions(ControlEvent::TouchUpInside);
        }
        // The reading updates even on steps that force nothing, such as repeats of the forced side
        // and the portrait sides.
        EXPECT_EQ(stage.controls().castEntry().deviceOrientation(), step.device_orientation);
        EXPECT_EQ(stage.codes, step.codes);
    }

    // Closing the player stops the updates.
    stage.controls().backBtn().send_actions(ControlEvent::TouchUpInside);
    EXPECT_FALSE(stage.motion.active());
}

TEST(PlayerCastEntryTest, TabletsAndDesktopsRunNoMotion) {
    struct Case {
        bool isIpad;
        bool motion_available;
        bool log_unavailable;
    };
    // The tablet has motion available but runs none and logs nothing. The desktop has none and
    // logs the unavailable line.
    const std::vector<Case> cases{{true, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isIpad ? "tablet" : "desktop");
        test::CastStage stage(c.isIpad, 1000, "lo", c.motion_available);
        LogCapture log;
        stage.open(MediaPlaybackState::Playing);
        EXPECT_FALSE(stage.motion.active());
        EXPECT_FALSE(log.contains("Device Motion Available"));
        EXPECT_EQ(log.contains("Device Motion UnAvailable"), c.log_unavailable);
        EXPECT_EQ(stage.controls().roateViewBtn().hidden(), c.isIpad);
        EXPECT_EQ(stage.controls().should_autorotate(), c.isIpad);
        stage.codes.clear();
        // Updates are not running, so the sample is refused and nothing is forced.
        EXPECT_FALSE(stage.motion.inject(Gravity{1, 0, 0}));
        EXPECT_TRUE(stage.codes.empty());
    }
}

TEST(PlayerCastEntryTest, ForcesItsCodesThroughACastAndTheClose) {
    struct Case {
        bool isIpad;
        Strings opening;
        Strings panel_open;
        Strings panel_closed;
        Strings player_closed;
    };
    // On a phone, opening forces 4 twice, the panel forces 1, closing the panel forces 4 twice
    // again and closing the player forces 1. A tablet forces nothing until the player closes, and
    // then forces 0 twice.
    const std::vector<Case> cases{
        {false,
         {"4 PlayerControlVC", "4 PlayerControlVC"},
         {"1 PlayerControlVC"},
         {"4 PlayerControlVC", "4 PlayerControlVC"},
         {"1 PlayerControlVC"}},
        {true, {}, {}, {}, {"0 PlayerControlVC", "0 PlayerControlVC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isIpad ? "tablet" : "phone");
        test::CastStage stage(c.isIpad);
        stage.open(MediaPlaybackState::Playing);
        EXPECT_EQ(stage.codes, c.opening);
        stage.codes.clear();
        // The codes are forced and the pause is sent at once, but the push is posted, so the
        // player stays on top until finish_transition runs the loop.
        stage.controls().castEntry().loadDlnaPanelView("TestTV");
        EXPECT_EQ(stage.codes, c.panel_open);
        EXPECT_EQ(stage.engine().count("pause"), 1u) << "casting pauses the player";
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get()) << "the push is posted";
        stage.finish_transition();
        ASSERT_TRUE(stage.panel());
        EXPECT_EQ(stage.controls().castEntry().isForcePortrait(), !c.isIpad);
        stage.codes.clear();
        stage.panel()->btnBackView().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        EXPECT_EQ(stage.codes, c.panel_closed);
        stage.codes.clear();
        stage.controls().backBtn().send_actions(ControlEvent::TouchUpInside);
        // The engine reports Finished after the back tap. The codes gathered across both, before
        // the transition settles, make up player_closed.
        stage.engine().send(MediaEventKind::Finished, 2);
        stage.finish_transition();
        EXPECT_EQ(stage.codes, c.player_closed);
    }
}

// The cast button presents the renderer search, which searches at once: these run in a network
// namespace of the test's own.
class PlayerCastButtonTest : public testing::Test {
protected:
    // enter_loopback_namespace returns a reason only when it cannot enter a namespace, and then
    // the whole test is skipped.
    void SetUp() override {
        if (auto impossible = test::enter_loopback_namespace()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *impossible;
        }
    }

    // The cast button, which pauses what plays; the engine reports its pause.
    static void press_cast(test::CastStage& stage) {
        // On a playing stage the button sends pause. The engine's StateChanged then lets the
        // player see the Paused state before the sheet's transition is finished.
        stage.controls().castEntry().dlnaButton().send_actions(ControlEvent::TouchUpInside);
        stage.engine().send(MediaEventKind::StateChanged);
        stage.finish_transition();
    }

    // The choice as the renderer list makes it: the panel opens and the search closes. Then long
    // enough for every timer of the player and the panel to have run a few times.
    static void choose_renderer(test::CastStage& stage) {
        // connectedDevice is the callback the renderer list invokes on a choice. Calling it and
        // then dismissing the search is the order the list uses, and the panel must be on the
        // stack afterwards.
        SearchDeviceViewController* search = stage.search_screen();
        ASSERT_TRUE(search);
        search->connectedDevice("TestTV");
        search->dismiss(true);
        stage.finish_transition();
        ASSERT_TRUE(stage.panel());
        // Thirty seconds of test-bed time, so timers of the player and the panel fire before the
        // caller checks commands.
        stage.bed.advance(30 * 1000);
        stage.bed.settle();
    }
};

TEST_F(PlayerCastButtonTest, RefusesLocalFilesAndPresentsTheSearchAsASheetPausingOnlyWhatPlays) {
    struct Case {
        const char* name;
        std::int64_t size;
        MediaPlaybackState state;
        bool control_point;
        bool presents;
        Strings commands;
        const char* log_line;
    };
    // A size of 0 marks a local file: nothing is presented and the local-file tip shows. A paused
    // player gets no pause command. Without a control point the tap only logs.
    const std::vector<Case> cases{
        {"local file", 0, MediaPlaybackState::Playing, true, false, {}, nullptr},
        {"playing", 1000, MediaPlaybackState::Playing, true, true, {"pause"}, nullptr},
        {"paused", 1000, MediaPlaybackState::Paused, true, true, {}, nullptr},
        {"no control point",
         1000,
         MediaPlaybackState::Playing,
         false,
         false,
         {},
         "dlna: no control point, nothing to cast with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CastStage stage(false, c.size);
        if (!c.control_point) {
            // The stage registered its control point as shared in its constructor, so it is
            // cleared here, after construction.
            upnp::DlnaControlPoint::set_shared(nullptr);
        }
        stage.open(c.state);
        // Matches the controls' own state to the engine: 1 for playing and 2 for paused, as in the
        // play-state test.
        stage.controls().updatePlayerState(c.state == MediaPlaybackState::Playing ? 1 : 2);
        // Cleared so that only what the cast tap sends is compared.
        stage.engine().clear_commands();
        stage.codes.clear();
        LogCapture log;
        stage.controls().castEntry().dlnaButton().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        EXPECT_EQ(stage.engine().commands(), c.commands);
        // The local-file tip is shown exactly when the size is 0.
        EXPECT_EQ(stage.controls().info_label().text() == PlayerCastEntry::kLocalFileTip, c.size == 0);
        if (c.log_line) {
            EXPECT_TRUE(log.contains(c.log_line));
        }
        SearchDeviceViewController* search = stage.search_screen();
        ASSERT_EQ(search != nullptr, c.presents);
        if (!search) {
            continue;
        }
        EXPECT_EQ(stage.navigation->presented_screen()->presentation_style(), PresentationStyle::Sheet);
        EXPECT_TRUE(stage.player->is_visible()) << "a sheet leaves the player on screen";
        // Closing it without a choice calls nothing and toggles nothing.
        search->leftButton().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        EXPECT_FALSE(stage.navigation->presented_screen());
        EXPECT_EQ(stage.engine().commands(), c.commands);
        EXPECT_TRUE(stage.codes.empty());
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get());
    }
}

TEST_F(PlayerCastButtonTest, ARendererChosenAfterThePlayerClosedOpensNoPanel) {
    enum class Close { BeforeChoice, BeforePush };
    for (const Close close : {Close::BeforeChoice, Close::BeforePush}) {
        SCOPED_TRACE(close == Close::BeforeChoice ? "before the choice" : "before the push");
        test::CastStage stage(false);
        stage.open(MediaPlaybackState::Playing);
        stage.controls().castEntry().dlnaButton().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        SearchDeviceViewController* search = stage.search_screen();
        ASSERT_TRUE(search);
        // The callback is copied so that it can still be called after the player has closed or
        // been popped.
        ASSERT_TRUE(search->connectedDevice);
        auto choose = search->connectedDevice;
        auto close_player = [&] {
            stage.engine().send(MediaEventKind::Finished, 0);
            stage.finish_transition();
        };
        LogCapture log;
        // BeforeChoice closes the player through Finished and then chooses. BeforePush chooses,
        // which posts the push, and pops the player before the posted push runs.
        if (close == Close::BeforeChoice) {
            close_player();
            choose("TestTV");
        } else {
            choose("TestTV");
            stage.navigation->pop_screen(*stage.player, false);
        }
        stage.finish_transition();
        // Only the home screen remains and no panel appeared; the log line shows the choice was
        // dropped.
        EXPECT_EQ(stage.navigation->stack().size(), 1u);
        EXPECT_FALSE(stage.panel());
        EXPECT_TRUE(log.contains("dlna: the player has closed"));
    }
}

TEST_F(PlayerCastButtonTest,
       ThePlayerStaysPausedWhereItWasThroughTheSearchAndThePanelAndPlaysOnFromThereAfter) {
    // Stop and back both leave the panel, and each must return to the same commands.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "back");
        test::CastStage stage(false);
        stage.open(MediaPlaybackState::Playing);
        stage.engine().clear_commands();
        press_cast(stage);
        choose_renderer(stage);
        ASSERT_TRUE(stage.panel());
        // Exactly one pause across the search and the panel, and the engine is still paused when
        // the panel is up.
        EXPECT_EQ(stage.engine().commands(), Strings{"pause"});
        EXPECT_EQ(stage.engine().state, MediaPlaybackState::Paused);
        stage.engine().clear_commands();
        (stop ? stage.panel()->btnStopDlna() : stage.panel()->btnBackView())
            .send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        // Coming back starts the prepared engine again, which does not prepare twice, and plays it
        // from where it is: nothing seeks.
        EXPECT_EQ(stage.engine().commands(),
                  (Strings{"option 1 headers=Cookie:sid=7", "autoplay 1", "prepareToPlay", "play"}));
    }
}

// The last position of a video with a play session comes from the service and is jumped to once
// playback runs. A cast that pauses the player first takes the video from where it is: back from
// the panel, the player goes on from there.
TEST_F(PlayerCastButtonTest, AJumpToTheLastPositionNotMadeBeforeTheCastIsNotMadeAfterIt) {
    enum class Reply { BeforePlayback, BeforeTheFirstTick, DuringTheSearch };
    struct Case {
        const char* name;
        Reply reply;
        Strings seeks;
    };
    // Only when the answer came and kResumeWaitMs passed before the cast is the jump made, shown
    // as "seek 46.00". In the other two cases the player goes on from position 2 after the panel.
    const std::vector<Case> cases{
        {"jumped before the cast", Reply::BeforePlayback, {"seek 46.00"}},
        {"cast before the first look at the engine", Reply::BeforeTheFirstTick, {}},
        {"the position came during the search", Reply::DuringTheSearch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CastStage stage(false);
        // Passing a play session makes the player fetch the last position from the service exactly
        // once, and the test answers that fetch by index 0.
        stage.player->setViewModel("http://127.0.0.1:9/video/clip.mp4", "clip.mp4", false, "sid=7", "s-7",
                                   1000);
        const auto& fetches = stage.service_http.fetches();
        ASSERT_EQ(fetches.size(), 1u);
        ASSERT_NE(fetches[0].request.url.find("client/get_watch_time"), std::string::npos);
        const auto reply = [&] {
            // The answer places the last position at 46.
            stage.service_http.answer(0, R"({"code":1,"data":{"time":46}})");
        };
        if (c.reply != Reply::DuringTheSearch) {
            reply();
        }
        stage.open(MediaPlaybackState::Playing);
        // Gives the engine a length before any jump is tried.
        stage.engine().length = 1000;
        if (c.reply == Reply::BeforePlayback) {
            stage.bed.advance(PlayerViewModel::kResumeWaitMs);
            stage.bed.settle();
        }
        // The position the cast pauses at, and the one playback must continue from.
        stage.engine().position = 2;
        press_cast(stage);
        ASSERT_EQ(stage.engine().state, MediaPlaybackState::Paused);
        if (c.reply == Reply::DuringTheSearch) {
            reply();
        }
        choose_renderer(stage);
        ASSERT_TRUE(stage.panel());
        stage.panel()->btnStopDlna().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        ASSERT_EQ(stage.engine().state, MediaPlaybackState::Playing);
        stage.engine().send(MediaEventKind::StateChanged);
        // Five resume waits, long enough that a late jump would already show among the commands.
        stage.bed.advance(5 * PlayerViewModel::kResumeWaitMs);
        stage.bed.settle();
        Strings seeks;
        for (const std::string& command : stage.engine().commands()) {
            if (command.starts_with("seek")) {
                seeks.push_back(command);
            }
        }
        EXPECT_EQ(seeks, c.seeks);
    }
}

} // namespace
} // namespace vz
