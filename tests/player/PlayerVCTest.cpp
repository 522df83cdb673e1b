/*
 * Checks the player screen end to end inside a navigation stack. The tests cover what happens as
 * it is pushed, how it closes on back or at the end of playback, its statistics events, its
 * brightness while on screen, and whether every control stays inside the window, unclipped and
 * tappable across orientations and window sizes. PlayerStage builds the test bed, HTTP, engine and
 * device doubles and a home screen under a navigation screen, then creates the player with its
 * view model. Tests push the player with open() and drive the engine by setting its state and
 * sending events. The helpers below walk the view tree in window coordinates to check layout.
 */
#include "player/PlayerVC.h"

#include "TempDir.h"
#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/device/SystemVolumeView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Window.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerLabelView.h"
#include "player/PlayerProgressView.h"
#include "player/PlayerDevices.h"
#include "player/RecordingHttpClient.h"
#include "player/ScriptedPlayerEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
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
    // Members initialise in declaration order: devices needs bed.loop and photos,
    // orientation_codes refers into devices, and navigation needs home, so this order must be
    // kept.
    test::PlayerDevices devices{bed.loop, photos.path()};
    // Each entry is an orientation code followed by a name, as in "4 PlayerControlVC".
    Strings& orientation_codes = devices.orientation_codes;
    std::shared_ptr<Screen> home = std::make_shared<Screen>(bed.ui, "home");
    std::shared_ptr<NavigationScreen> navigation =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", home);
    std::shared_ptr<PlayerVC> player;

    explicit PlayerStage(bool isIpad) {
        bed.window().set_root_screen(navigation);
        // isIpad picks the tablet behaviour that the close test checks, such as autorotation.
        player = std::make_shared<PlayerVC>(
            bed.ui, devices.services(bed.loop, http, "http://127.0.0.1:7080/", engines.factory(), isIpad));
        player->setViewModel("/tmp/Documents/clip.mp4", "clip.mp4", false, "", "", 0);
        bed.settle();
    }
    ~PlayerStage() {
        // Finishes any navigation transition a test left running, and only then tears the window
        // down.
        bed.ui.finish_pending_transition();
        bed.window().teardown();
    }
    // Not copyable: the reference member and the this captured by follow_orientation tie a stage
    // to its own address.
    PlayerStage(const PlayerStage&) = delete;
    PlayerStage& operator=(const PlayerStage&) = delete;

    // Turns the window as the app does for a forced orientation: to landscape for 3 and 4, to
    // portrait for 1, keeping its two sides.
    void follow_orientation() {
        // Swaps width and height only when the window does not already face the requested way. For
        // example, code 4 on 390x844 gives 844x390, while code 4 on 844x390 changes nothing. Other
        // codes leave the window as it is.
        devices.on_orientation = [this](int code) {
            const Size size = bed.window().bounds().size;
            const bool landscape = size.width > size.height;
            if (((code == 3 || code == 4) && !landscape) || (code == 1 && landscape)) {
                bed.window().set_size(Size{size.height, size.width});
            }
        };
    }

    test::ScriptedPlayerEngine& engine() { return engines.last(); }
    PlayerControlVC& controls() { return *player->controlVC(); }
    // Pushes the player; the engine reaches the state while the push runs.
    void open(MediaPlaybackState state_during_push) {
        navigation->push(player, true);
        // The state is set after the push starts but before the transition time passes, so the
        // player meets it during the push.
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
        // If autoplay already has the engine Playing by the time the push ends, appearance issues
        // no command; if it is Paused, appearance issues exactly one play.
        SCOPED_TRACE(static_cast<int>(c.during_push));
        PlayerStage stage(false);
        LogCapture log;
        stage.navigation->push(stage.player, true);
        // The push alone, before any transition time passes, already hides the bar, asks twice for
        // code 4 and prepares the engine once.
        EXPECT_TRUE(stage.navigation->bar_hidden());
        EXPECT_EQ(stage.orientation_codes, (Strings{"4 PlayerControlVC", "4 PlayerControlVC"}));
        EXPECT_EQ(stage.engine().count("prepareToPlay"), 1u);
        EXPECT_EQ(stage.controls().titleView().text(), "clip.mp4");
        EXPECT_EQ(stage.controls().model().lock().get(), stage.player->viewModel());
        // Cleared so that only the commands issued on appearance are compared.
        stage.engine().clear_commands();
        stage.engine().state = c.during_push;
        stage.bed.advance(UiContext::kTransitionMs);
        stage.bed.settle();
        EXPECT_TRUE(log.contains("playerDidAppear"));
        EXPECT_EQ(stage.engine().commands(), c.appearance_commands);

        // Events reach the controls through the wiring.
        stage.engine().length = 30;
        // Prepared stops the loading indicator and starts the controls' refresh, which shows that
        // engine events reach the controls.
        stage.engine().send(MediaEventKind::Prepared);
        EXPECT_FALSE(stage.controls().loadingView().animating());
        EXPECT_TRUE(stage.controls().refreshing());
        // The render view lies behind the controls and fills the screen.
        View& root = stage.player->view();
        ASSERT_FALSE(root.subviews().empty());
        // front() is the back-most subview, so the render view lies behind every control.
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
        // A phone asks for code 1 once when it closes, whether by back or by a finish, while a
        // tablet asks for 0 twice; only the tablet autorotates.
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
            // Back only sends stop; the close itself waits for the Finished event that follows.
            stage.controls().backBtn().send_actions(ControlEvent::TouchUpInside);
            ASSERT_EQ(stage.engine().count("stop"), 1u);
            stage.engine().send(MediaEventKind::Finished, 2);
        } else {
            stage.engine().send(MediaEventKind::Finished, 0);
        }
        // The player is still on top right after Finished, because the pop waits until the bed
        // settles.
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get()) << "the pop comes after the event";
        stage.bed.settle();
        stage.bed.advance(UiContext::kTransitionMs);
        stage.bed.settle();
        EXPECT_EQ(stage.navigation->stack().size(), 1u);
        EXPECT_EQ(stage.orientation_codes, c.codes_after_close);
        EXPECT_TRUE(log.contains("playerDisappear:1"));
        stage.orientation_codes.clear();
        // Dropping the test's reference releases the popped player; the view model must go with
        // it, and a tablet records one more code, "0 none", at that moment.
        stage.player.reset();
        EXPECT_TRUE(weak_model.expired()) << "the screen owns the view model";
        EXPECT_EQ(stage.orientation_codes, c.isIpad ? Strings{"0 none"} : Strings{});
    }
}

TEST(PlayerVCTest, StatisticsTimeThePlayFromSetUpToReleaseAndThePageFromAppearanceToDisappearance) {
    PlayerStage stage(false);
    // Statistics are started with an id and a file in the temporary directory before the player
    // opens.
    stage.devices.statistics.start("0123456789", stage.photos.path() + "/statistics.log");
    LogCapture log;
    stage.open(MediaPlaybackState::Playing);
    stage.engine().send(MediaEventKind::Finished, 0);
    stage.bed.settle();
    stage.bed.advance(UiContext::kTransitionMs);
    stage.bed.settle();
    // Releasing the player is what ends the play event, so event_end comes last, after page_end.
    stage.player.reset();
    Strings lines;
    for (const std::string& line : log.lines()) {
        if (line.starts_with("stat ")) {
            // Keeps the text up to the first space after the first quote, so the kind and the
            // quoted name remain; with no such space, find returns npos and the whole line is
            // kept.
            lines.push_back(line.substr(0, line.find(' ', line.find('"'))));
        }
    }
    // The play event wraps the page: it begins before the page appears and ends after the page
    // disappears.
    EXPECT_EQ(lines, (Strings{"stat event_begin \"play\"", "stat page_begin \"player\"",
                              "stat page_end \"player\"", "stat event_end \"play\""}));
}

TEST(PlayerVCTest, AFinishPopsThePlayerAndWhatLiesAboveItButNothingBelow) {
    PlayerStage stage(false);
    stage.open(MediaPlaybackState::Playing);
    auto panel = std::make_shared<Screen>(stage.bed.ui, "dlnaPanelController");
    // A panel pushed over the player makes the stack home, player, panel.
    stage.navigation->push(panel, true);
    stage.bed.advance(UiContext::kTransitionMs);
    ASSERT_EQ(stage.navigation->stack().size(), 3u);
    stage.engine().send(MediaEventKind::Finished, 0);
    stage.bed.settle();
    stage.bed.advance(UiContext::kTransitionMs);
    stage.bed.settle();
    // Only home remains, so the finish removed the panel along with the player.
    ASSERT_EQ(stage.navigation->stack().size(), 1u);
    EXPECT_EQ(stage.navigation->top_screen(), stage.home.get());
}

TEST(PlayerVCTest, TheBrightnessIsThePlayersOnlyWhileItIsOnScreen) {
    struct Case {
        const char* name;
        // Takes the player off screen, and brings it back where the case says so.
        std::function<void(PlayerStage&)> leave;
        bool comes_back;
    };
    // Lets a navigation transition run to its end: settle, advance by the transition time, then
    // settle again.
    auto finish_transition = [](PlayerStage& stage) {
        stage.bed.settle();
        stage.bed.advance(UiContext::kTransitionMs);
        stage.bed.settle();
    };
    const std::vector<Case> cases{
        {"back button",
         [&](PlayerStage& stage) {
             stage.controls().backBtn().send_actions(ControlEvent::TouchUpInside);
             stage.engine().send(MediaEventKind::Finished, 2);
             finish_transition(stage);
         },
         false},
        {"a pop, as Escape does",
         [&](PlayerStage& stage) {
             stage.navigation->pop(true);
             finish_transition(stage);
         },
         false},
        {"a screen pushed over the player",
         [&](PlayerStage& stage) {
             stage.navigation->push(std::make_shared<Screen>(stage.bed.ui, "dlnaPanelController"), true);
             finish_transition(stage);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerStage stage(false);
        // Turns the window to landscape on the forced orientation, which the size check below
        // depends on.
        stage.follow_orientation();
        // Full brightness, as the window starts.
        stage.devices.screen.set_brightness(1.0);
        stage.open(MediaPlaybackState::Playing);
        ASSERT_EQ(stage.bed.window().bounds().size, (Size{844, 390}));
        // Down a quarter of the screen's height on the left half: half the brightness.
        stage.bed.drag({{200, 100}, {200, 120}, {200, 256}});
        ASSERT_NEAR(stage.devices.screen.brightness(), 0.5, 1e-6);

        // After a back, a pop or a pushed screen, the screen brightness returns to the 1.0 it had
        // before the player opened.
        c.leave(stage);
        EXPECT_EQ(stage.devices.screen.brightness(), 1.0) << "the player's brightness left with it";
        if (!c.comes_back) {
            continue;
        }
        stage.navigation->pop(true);
        finish_transition(stage);
        ASSERT_EQ(stage.navigation->top_screen(), stage.player.get());
        // Popping back to the player reapplies its own 0.5.
        EXPECT_NEAR(stage.devices.screen.brightness(), 0.5, 1e-6) << "back on screen, the player dims again";
        // A new pan starts from the player's own brightness.
        stage.bed.drag({{200, 300}, {200, 280}, {200, 222}});
        EXPECT_NEAR(stage.devices.screen.brightness(), 0.75, 1e-6);
        stage.navigation->pop(true);
        finish_transition(stage);
        // Leaving again restores 1.0.
        EXPECT_EQ(stage.devices.screen.brightness(), 1.0);
    }
}

// A view that shows, with its frame in the window.
struct Shown {
    View* view;
    Rect frame;
};

// Every view of the tree that shows, but the system volume view, which lies off-screen on purpose.
void collect_shown(View& view, std::vector<Shown>& out) {
    // Hidden or fully transparent views and the volume view are skipped together with their whole
    // subtree, because the function returns before recursing.
    if (view.hidden() || view.alpha() <= 0.0 || dynamic_cast<SystemVolumeView*>(&view) != nullptr) {
        return;
    }
    // A null target converts to window coordinates, so every frame can be compared with the
    // window's bounds.
    out.push_back({&view, view.convert_rect_to(Rect{{0, 0}, view.frame().size}, nullptr)});
    for (const auto& child : view.subviews()) {
        collect_shown(*child, out);
    }
}

// The width and height the toolkit measures for a line of text.
Size measured(const std::string& text, double font_size) {
    Label probe;
    probe.set_text(text);
    probe.set_font_size(font_size);
    const double unbounded = std::numeric_limits<double>::infinity();
    // Unbounded width and height give the text's natural size, the least a frame needs to show it
    // uncut.
    return probe.size_that_fits(Size{unbounded, unbounded});
}

std::string describe(const Shown& shown) {
    std::string name = shown.view->class_name();
    if (auto* button = dynamic_cast<Button*>(shown.view)) {
        name += " " + button->current_title();
    } else if (auto* label = dynamic_cast<Label*>(shown.view)) {
        name += " " + label->text();
    }
    // Used in traces: the class name, then the title or text, then the frame in the window.
    return name + " at " + to_string(shown.frame);
}

// What shows of the controls lies inside the window, the controls apart from each other and from
// the progress bar's touch band, each taking its own taps, and every text fits its frame.
void expect_usable(PlayerControlVC& controls, Window& window) {
    std::vector<Shown> shown;
    collect_shown(controls.view(), shown);
    const Rect inside = window.bounds();
    std::vector<Shown> tappable;
    for (const Shown& item : shown) {
        SCOPED_TRACE(describe(item));
        // Empty frames are left out of the inside check.
        if (!item.frame.empty()) {
            EXPECT_TRUE(item.frame.x() >= inside.x() && item.frame.y() >= inside.y() &&
                        item.frame.max_x() <= inside.max_x() && item.frame.max_y() <= inside.max_y())
                << "outside the window";
        }
        // Labels with empty text are skipped.
        if (auto* label = dynamic_cast<Label*>(item.view); label && !label->text().empty()) {
            const Size text = measured(label->text(), label->font_size());
            EXPECT_LE(text.width, item.frame.width()) << "the text is cut";
            EXPECT_LE(text.height, item.frame.height()) << "the text is cut";
        }
        if (auto* button = dynamic_cast<Button*>(item.view)) {
            EXPECT_LE(measured(button->current_title(), button->font_size()).width, item.frame.width())
                << "the title is cut";
            if (auto image = button->current_image()) {
                EXPECT_LE(image->size().width, item.frame.width());
                EXPECT_LE(image->size().height, item.frame.height());
            }
        }
        // Only controls that accept interaction count as tappable, and only those enter the
        // overlap, band and hit checks below.
        if (dynamic_cast<Control*>(item.view) != nullptr && item.view->user_interaction_enabled()) {
            tappable.push_back(item);
        }
    }
    const Rect slider = controls.slider().convert_rect_to(controls.slider().bounds(), nullptr);
    // The band is the progress bar's extended touch area, computed from the slider's rect in
    // window coordinates.
    const Rect band = PlayerProgressView::touch_area(slider);
    for (std::size_t i = 0; i < tappable.size(); ++i) {
        SCOPED_TRACE(describe(tappable[i]));
        // Starting j at i + 1 checks each pair once.
        for (std::size_t j = i + 1; j < tappable.size(); ++j) {
            EXPECT_TRUE(tappable[i].frame.intersection(tappable[j].frame).empty())
                << "overlaps " << describe(tappable[j]);
        }
        auto* control = static_cast<Control*>(tappable[i].view);
        // The slider's own parts may lie inside its band.
        if (!tappable[i].view->is_descendant_of(controls.slider())) {
            EXPECT_TRUE(tappable[i].frame.intersection(band).empty()) << "under the progress bar's band";
        }
        if (control->enabled()) {
            // Hit-tests the centre, and the hit must be the control or a view inside it, so any
            // other view over the centre fails the check.
            View* hit = window.hit_test(tappable[i].frame.center());
            EXPECT_TRUE(hit != nullptr && hit->is_descendant_of(*control)) << "does not take its own tap";
        }
    }
}

TEST(PlayerVCTest, EveryControlShowsAndTakesItsTapsInBothOrientationsAndAfterResizes) {
    PlayerStage stage(false);
    stage.follow_orientation();
    // Starts in portrait, so opening goes through the forced turn to landscape.
    stage.bed.window().set_size(Size{390, 844});
    stage.open(MediaPlaybackState::Paused);
    // The widest texts the labels show: hours, a large picture, a fast download and a switch.
    test::ScriptedPlayerEngine& engine = stage.engine();
    // A length of 36000 s (10 hours) with a position of 35999 s gives the longest time text; 99999
    // * 1024 shows as 99999Kbps once divided by 1024.
    engine.length = 36000;
    engine.position = 35999;
    engine.speed = 99999.0F * 1024;
    engine.size = MediaSize{1920, 1080};
    engine.send(MediaEventKind::Prepared);
    engine.send(MediaEventKind::MediaChangeStart);
    // One refresh period lets the controls take up these values.
    stage.bed.advance(PlayerControlVC::kRefreshMs);
    PlayerControlVC& controls = stage.controls();
    ASSERT_EQ(controls.videoInfoView().speedLabel().text(), "99999Kbps");
    ASSERT_FALSE(controls.topView().hidden());
    // After the bars have been hidden and shown, touches near the progress bar go to it.
    controls.enableTouchOptimization(true);
    Window& window = stage.bed.window();
    auto tap_center = [&](View& view) {
        stage.bed.tap(view.convert_rect_to(view.bounds(), nullptr).center());
        stage.bed.settle();
    };

    // Each step turns the window by the rotate button, or resizes it, to the size given.
    struct Step {
        const char* name;
        bool rotate;
        Size window;
    };
    const std::vector<Step> steps{
        {"opened: turned to landscape", false, {844, 390}},   {"rotate button: portrait", true, {390, 844}},
        {"rotate button again: landscape", true, {844, 390}}, {"a large window", false, {1280, 720}},
        {"a small landscape window", false, {568, 320}},      {"a small portrait window", false, {320, 568}},
        {"a narrow tall window", false, {300, 900}},
        {"a window too narrow for the labels beside the buttons", false, {200, 700}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.rotate) {
            // Tapping it asks for an orientation, which follow_orientation turns into a size swap.
            tap_center(controls.roateViewBtn());
        } else {
            window.set_size(step.window);
        }
        stage.bed.settle();
        ASSERT_EQ(window.bounds().size, step.window);
        ASSERT_EQ(controls.view().bounds().size, step.window);
        expect_usable(controls, window);
        // Each menu is shown alone and checked, then hidden again so that it stays out of the next
        // menu's check.
        for (View* menu : {&controls.speedView(), &controls.scaleView(), &controls.resolutionView()}) {
            SCOPED_TRACE(menu == &controls.speedView() ? "speed menu" : "scaling or resolution menu");
            menu->set_hidden(false);
            expect_usable(controls, window);
            menu->set_hidden(true);
        }
    }

    // In portrait the back button takes its own tap: the player stops, and nothing turns.
    window.set_size(Size{844, 390});
    stage.bed.settle();
    tap_center(controls.roateViewBtn());
    ASSERT_EQ(window.bounds().size, (Size{390, 844}));
    stage.orientation_codes.clear();
    tap_center(controls.backBtn());
    EXPECT_EQ(engine.count("stop"), 1u);
    // No Finished event is sent here, and in the close test the orientation code comes only after
    // one, so no code is expected.
    EXPECT_TRUE(stage.orientation_codes.empty());
}

} // namespace
} // namespace vz
