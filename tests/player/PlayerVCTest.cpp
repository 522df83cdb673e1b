#include "player/PlayerVC.h"

#include "TempDir.h"
#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerDevices.h"
#include "player/RecordingHttpClient.h"
#include "player/ScriptedPlayerEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// The player pushed over a root screen of a navigation stack, on an engine double.
struct PlayerStage {
    test::UiTestBed bed;
    test::RecordingHttpClient http;
    test::ScriptedEngineFactory engines;
    test::TempDir photos;
    test::PlayerDevices devices{bed.loop, photos.path()};
    Strings& orientation_codes = devices.orientation_codes;
    std::shared_ptr<Screen> home = std::make_shared<Screen>(bed.ui, "home");
    std::shared_ptr<NavigationScreen> navigation =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", home);
    std::shared_ptr<PlayerVC> player;

    explicit PlayerStage(bool isIpad) {
        bed.window().set_root_screen(navigation);
        player = std::make_shared<PlayerVC>(
            bed.ui, devices.services(bed.loop, http, "http://127.0.0.1:7080/", engines.factory(), isIpad));
        player->setViewModel("/tmp/Documents/clip.mp4", "clip.mp4", false, "", "", 0);
        bed.settle();
    }
    ~PlayerStage() {
        bed.ui.finish_pending_transition();
        bed.window().teardown();
    }
    PlayerStage(const PlayerStage&) = delete;
    PlayerStage& operator=(const PlayerStage&) = delete;

    test::ScriptedPlayerEngine& engine() { return engines.last(); }
    PlayerControlVC& controls() { return *player->controlVC(); }
    // Pushes the player; the engine reaches the state while the push runs.
    void open(MediaPlaybackState state_during_push) {
        navigation->push(player, true);
        engine().state = state_during_push;
        engine().send(MediaEventKind::StateChanged);
        bed.advance(UiContext::kTransitionMs);
        bed.settle();
    }
};

TEST(PlayerVCTest, ComesOnScreenWiredStartsOnceAndNeverPausesWhatAutoplayStarted) {
    struct Case {
        MediaPlaybackState during_push;
        Strings appearance_commands;
    };
    const std::vector<Case> cases{
        {MediaPlaybackState::Playing, {}},
        {MediaPlaybackState::Paused, {"play"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.during_push));
        PlayerStage stage(false);
        LogCapture log;
        stage.navigation->push(stage.player, true);
        EXPECT_TRUE(stage.navigation->bar_hidden());
        EXPECT_EQ(stage.orientation_codes, (Strings{"4 PlayerControlVC", "4 PlayerControlVC"}));
        EXPECT_EQ(stage.engine().count("prepareToPlay"), 1u);
        EXPECT_EQ(stage.controls().titleView().text(), "clip.mp4");
        EXPECT_EQ(stage.controls().model().lock().get(), stage.player->viewModel());
        stage.engine().clear_commands();
        stage.engine().state = c.during_push;
        stage.bed.advance(UiContext::kTransitionMs);
        stage.bed.settle();
        EXPECT_TRUE(log.contains("playerDidAppear"));
        EXPECT_EQ(stage.engine().commands(), c.appearance_commands);

        // Events reach the controls through the wiring.
        stage.engine().length = 30;
        stage.engine().send(MediaEventKind::Prepared);
        EXPECT_FALSE(stage.controls().loadingView().animating());
        EXPECT_TRUE(stage.controls().refreshing());
        // The render view lies behind the controls and fills the screen.
        View& root = stage.player->view();
        ASSERT_FALSE(root.subviews().empty());
        EXPECT_EQ(root.subviews().front(), stage.engine().render_view());
        EXPECT_EQ(stage.engine().render_view()->frame(), root.bounds());
    }
}

TEST(PlayerVCTest, BackStopsTheEngineAndItsFinishClosesThePlayerOnce) {
    struct Case {
        bool isIpad;
        bool by_back;
        Strings codes_after_close;
    };
    const std::vector<Case> cases{
        {false, true, {"1 PlayerControlVC"}},
        {false, false, {"1 PlayerControlVC"}},
        {true, true, {"0 PlayerControlVC", "0 PlayerControlVC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isIpad ? "tablet" : "phone") << (c.by_back ? " back" : " end"));
        PlayerStage stage(c.isIpad);
        stage.open(MediaPlaybackState::Playing);
        EXPECT_EQ(stage.player->should_autorotate(), c.isIpad);
        EXPECT_EQ(stage.player->supported_interface_orientations(), OrientationMasks::Landscape);
        EXPECT_TRUE(stage.player->prefers_status_bar_hidden());
        std::weak_ptr<PlayerViewModel> weak_model = stage.controls().model();
        stage.orientation_codes.clear();
        LogCapture log;
        if (c.by_back) {
            stage.controls().backBtn().send_actions(ControlEvent::TouchUpInside);
            ASSERT_EQ(stage.engine().count("stop"), 1u);
            stage.engine().send(MediaEventKind::Finished, 2);
        } else {
            stage.engine().send(MediaEventKind::Finished, 0);
        }
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get()) << "the pop comes after the event";
        stage.bed.settle();
        stage.bed.advance(UiContext::kTransitionMs);
        stage.bed.settle();
        EXPECT_EQ(stage.navigation->stack().size(), 1u);
        EXPECT_EQ(stage.orientation_codes, c.codes_after_close);
        EXPECT_TRUE(log.contains("playerDisappear:1"));
        stage.orientation_codes.clear();
        stage.player.reset();
        EXPECT_TRUE(weak_model.expired()) << "the screen owns the view model";
        EXPECT_EQ(stage.orientation_codes, c.isIpad ? Strings{"0 none"} : Strings{});
    }
}

TEST(PlayerVCTest, StatisticsTimeThePlayFromSetUpToReleaseAndThePageFromAppearanceToDisappearance) {
    PlayerStage stage(false);
    stage.devices.statistics.start("0123456789", stage.photos.path() + "/statistics.log");
    LogCapture log;
    stage.open(MediaPlaybackState::Playing);
    stage.engine().send(MediaEventKind::Finished, 0);
    stage.bed.settle();
    stage.bed.advance(UiContext::kTransitionMs);
    stage.bed.settle();
    stage.player.reset();
    Strings lines;
    for (const std::string& line : log.lines()) {
        if (line.starts_with("stat ")) {
            lines.push_back(line.substr(0, line.find(' ', line.find('"'))));
        }
    }
    EXPECT_EQ(lines, (Strings{"stat event_begin \"play\"", "stat page_begin \"player\"", "stat page_end \"player\"",
                              "stat event_end \"play\""}));
}

TEST(PlayerVCTest, AFinishPopsThePlayerAndWhatLiesAboveItButNothingBelow) {
    PlayerStage stage(false);
    stage.open(MediaPlaybackState::Playing);
    auto panel = std::make_shared<Screen>(stage.bed.ui, "dlnaPanelController");
    stage.navigation->push(panel, true);
    stage.bed.advance(UiContext::kTransitionMs);
    ASSERT_EQ(stage.navigation->stack().size(), 3u);
    stage.engine().send(MediaEventKind::Finished, 0);
    stage.bed.settle();
    stage.bed.advance(UiContext::kTransitionMs);
    stage.bed.settle();
    ASSERT_EQ(stage.navigation->stack().size(), 1u);
    EXPECT_EQ(stage.navigation->top_screen(), stage.home.get());
}

} // namespace
} // namespace vz
