/*
 * Tests PlayerControlVC alone as the window's root, with a recording delegate that logs each call
 * as a string such as "seek 350.0" or "playbackRate 1.5", and device doubles for screen
 * brightness, volume, sounds and the photo album. Time moves only when the test bed advances it,
 * so taps, long presses, idle hiding, the slider block and tip hides are checked at exact
 * millisecond edges. Touches go either through bed.tap and bed.drag or straight to the window's
 * touch_began, touch_moved, touch_ended and touch_cancelled. Most tests are tables of cases, and
 * each case gets a fresh stage.
 */
#include "player/PlayerControlVC.h"

#include "TempDir.h"
#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapRecognizer.h"
#include "player/PlayerDevices.h"
#include "player/PlayerLabelView.h"
#include "player/PlayerProgressView.h"
#include "player/RecordingControlDelegate.h"
#include "player/TouchOptimizationView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// The controls alone as the window's root, in landscape (844 x 390), on a recording delegate.
struct ControlsStage {
    test::UiTestBed bed;
    test::TempDir photos;
    test::PlayerDevices devices{bed.loop, photos.path()};
    // Records delegate calls as strings. Tests also read and set its frame and its
    // download_completion callback.
    std::shared_ptr<test::RecordingControlDelegate> delegate = std::make_shared<test::RecordingControlDelegate>();
    std::shared_ptr<PlayerControlVC> controls;

    // The 844 x 390 size puts the controls in landscape. The false services argument is the phone
    // variant.
    ControlsStage() {
        bed.window().set_size(Size{844, 390});
        controls = std::make_shared<PlayerControlVC>(bed.ui, devices.controls_services(false));
        controls->setDelegate(delegate);
        bed.window().set_root_screen(controls);
        bed.settle();
        // Sent after the first settle, so each stage starts in state 1, which shows the pause
        // image and enables the scale button and the slider.
        controls->updatePlayerState(1);
    }
    // A pending transition is finished first, and only then is the window torn down.
    ~ControlsStage() {
        bed.ui.finish_pending_transition();
        bed.window().teardown();
    }
    ControlsStage(const ControlsStage&) = delete;
    ControlsStage& operator=(const ControlsStage&) = delete;

    // The top bar stands for both bars, which hide and show together in these tests.
    bool bars_hidden() const { return controls->topView().hidden(); }
    // A finger down at the first point, through the others 16 ms apart, lifted at the last.
    void touch(const std::vector<Point>& path) { bed.drag(path); }
};

TEST(PlayerControlsTest, TapsOnTheBarsOnlyCountAsActivityOneBlankTapTogglesTheBarsTwoTogglePlay) {
    struct Case {
        const char* name;
        std::vector<Point> taps;
        std::int64_t gap_ms;
        bool bars_hidden_at_start;
        bool bars_hidden_after;
        std::size_t plays;
    };
    // The bottom-bar point is at y 384 of 390 and the top-bar point at y 20. The blank point lies
    // between them.
    const Point blank{420, 200};
    const Point top_bar{300, 20};
    const Point bottom_bar{420, 384};
    // Bar taps change nothing. With a 400 ms gap, two blank taps count as two single taps, which
    // hide and then show the bars again, so nothing plays.
    const std::vector<Case> cases{
        {"top bar, shown", {top_bar}, 0, false, false, 0},
        {"bottom bar, hidden", {bottom_bar}, 0, true, true, 0},
        {"one blank tap hides", {blank}, 0, false, true, 0},
        {"one blank tap shows", {blank}, 0, true, false, 0},
        {"two blank taps play", {blank, blank}, 100, false, false, 1},
        {"two taps too far apart", {blank, blank}, 400, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsStage stage;
        if (c.bars_hidden_at_start) {
            // To start hidden, one blank tap is made, and kTapMs passes so it is decided as a
            // single tap.
            stage.bed.tap(blank);
            stage.bed.advance(PlayerControlVC::kTapMs);
            ASSERT_TRUE(stage.bars_hidden());
        }
        for (std::size_t i = 0; i < c.taps.size(); ++i) {
            if (i > 0) {
                stage.bed.advance(c.gap_ms);
            }
            stage.bed.tap(c.taps[i]);
        }
        // A single tap is only decided after kTapMs, so the check waits that long after the last
        // tap.
        stage.bed.advance(PlayerControlVC::kTapMs);
        EXPECT_EQ(stage.bars_hidden(), c.bars_hidden_after);
        EXPECT_EQ(stage.delegate->count("play"), c.plays);
    }
}

TEST(PlayerControlsTest, AutoHideComesOnlyAfterMoreThanThreeIdleSecondsWhileRefreshing) {
    for (const std::int64_t lead_ms : {0, 1}) {
        SCOPED_TRACE(lead_ms);
        ControlsStage stage;
        // Idle time counts from here, while refresh starts with the duration. With lead 1, the
        // check 3000 ms after the duration sees 3001 ms idle and hides. With lead 0 it sees
        // exactly 3000 ms and needs one more kRefreshMs.
        stage.controls->updateTitle("clip.mp4");
        stage.bed.advance(lead_ms);
        stage.controls->updateDuration(600);
        stage.bed.advance(3000);
        EXPECT_EQ(stage.bars_hidden(), lead_ms == 1) << "3.0 s is not more than 3.0 s";
        stage.bed.advance(PlayerControlVC::kRefreshMs);
        EXPECT_TRUE(stage.bars_hidden());
        // Hiding the bars also turns on the root view's optimizationFlag.
        EXPECT_TRUE(stage.controls->rootView().optimizationFlag());
    }
    ControlsStage stage;
    stage.controls->updateTitle("clip.mp4");
    stage.bed.advance(10000);
    // Without updateDuration no refresh runs, so even 10 s of idle time leaves the bars shown.
    EXPECT_FALSE(stage.bars_hidden()) << "no refresh before a duration";
}

TEST(PlayerControlsTest, ThePlayStateSetsTheButtonsAndTheSlider) {
    struct Case {
        std::int64_t state;
        bool action;
        const char* image;
        bool scale;
        bool slider;
    };
    // States 0 and 3 show the play image with scale and slider off. State 1 shows pause with both
    // on. State 2 shows play with both on. States 4 and 6 disable the action button, and their
    // image is not checked.
    const std::vector<Case> cases{
        {0, true, "button_play", false, false},  {1, true, "button_pause", true, true},
        {2, true, "button_play", true, true},    {3, true, "button_play", false, false},
        {4, false, nullptr, false, false},        {6, false, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ControlsStage stage;
        stage.controls->updatePlayerState(c.state);
        EXPECT_EQ(stage.controls->playerState(), c.state);
        EXPECT_EQ(stage.controls->actionButton().enabled(), c.action);
        if (c.image != nullptr) {
            auto image = stage.controls->actionButton().image_for(ControlStates::Normal);
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(image->name(), c.image);
        }
        EXPECT_EQ(stage.controls->scaleButton().enabled(), c.scale);
        EXPECT_EQ(stage.controls->slider().user_interaction_enabled(), c.slider);
    }
}

TEST(PlayerControlsTest, PansSeekSetBrightnessAndVolumeOutsideTheEdgeMargins) {
    struct Case {
        const char* name;
        std::vector<Point> path;
        // The tip before the finger lifts ("" when none shows).
        std::string tip;
        // A full width of 844 is 500 s. For the left edge, dx 422 gives 250 s, so 100 + 250 = 350.
        // For both axes, dx 16 gives 9.48 and the seek is 109.5. Past the end, 700 points gives
        // about 414.7 from 400, which clamps to 600. Before the start, -300 gives about -177.7
        // from 100, which clamps to 0. For "16 decides x", the net movement is 0, so the seek is
        // 100.0 and the tip names the last move's backward direction.
        Strings seeks;
        // The left half sets brightness. Going from 300 to 70 would pass full brightness, so the
        // value clamps to 1.0.
        double brightness;
        // The right half sets volume. In this table, 78 points upward from 300 to 222 raises 0.5
        // to 0.75, and 78 downward from 60 lowers it to 0.25.
        float volume;
        // The starting position. Only "past the end" starts at 400.
        float position{100};
    };
    // Position 100 of 600 unless given; brightness 0.999 and volume 0.5 at the start. W 844, H 390: the
    // active area runs from x 30 to 814 and y 60 to 330; a full width is 500 s.
    const std::vector<Case> cases{
        {"left margin", {{29, 200}, {229, 200}}, "", {}, 0.999, 0.5F},
        {"left edge of the area", {{30, 200}, {452, 200}}, "前进到:05:50", {"seek 350.0"}, 0.999, 0.5F},
        {"right margin", {{815, 200}, {415, 200}}, "", {}, 0.999, 0.5F},
        {"top margin", {{400, 59}, {400, 159}}, "", {}, 0.999, 0.5F},
        {"top edge of the area", {{600, 60}, {600, 138}}, "音量:25%", {}, 0.999, 0.25F},
        {"15.9 decides nothing", {{400, 200}, {415.9, 200}}, "", {}, 0.999, 0.5F},
        {"16 decides x", {{400, 200}, {416, 200}, {400, 200}}, "后退到:01:40", {"seek 100.0"}, 0.999, 0.5F},
        {"both axes: x wins", {{400, 200}, {416, 216}}, "前进到:01:49", {"seek 109.5"}, 0.999, 0.5F},
        {"past the end", {{100, 200}, {800, 200}}, "前进到:10:00", {"seek 600.0"}, 0.999, 0.5F, 400},
        {"before the start", {{700, 200}, {400, 200}}, "后退到:00:00", {"seek 0.0"}, 0.999, 0.5F},
        {"brightness back to the start", {{200, 200}, {200, 180}, {200, 200}}, "亮度:99%", {}, 0.999, 0.5F},
        {"brightness up past full", {{200, 300}, {200, 70}}, "亮度:100%", {}, 1.0, 0.5F},
        {"volume up", {{600, 300}, {600, 222}}, "音量:75%", {}, 0.999, 0.75F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsStage stage;
        stage.devices.screen.set_brightness(0.999);
        stage.controls->updateDuration(600);
        stage.controls->updatePosition(c.position);
        stage.delegate->calls.clear();
        Window& window = stage.bed.window();
        window.touch_began(c.path.front());
        for (std::size_t i = 1; i < c.path.size(); ++i) {
            window.touch_moved(c.path[i]);
        }
        EXPECT_EQ(stage.controls->info_view().hidden(), c.tip.empty());
        if (!c.tip.empty()) {
            EXPECT_EQ(stage.controls->info_label().text(), c.tip);
        }
        // The tip follows the finger, but the seek is sent only when the finger lifts.
        EXPECT_TRUE(stage.delegate->calls_of("seek").empty()) << "the seek waits for the lift";
        window.touch_ended(c.path.back());
        EXPECT_TRUE(stage.controls->info_view().hidden());
        EXPECT_EQ(stage.delegate->calls_of("seek"), c.seeks);
        EXPECT_NEAR(stage.devices.screen.brightness(), c.brightness, 1e-6);
        EXPECT_NEAR(stage.devices.volume.value(), c.volume, 1e-6);
        stage.bed.advance(1000);
        // One second past the lift is beyond the long-press time, and a pan already decided must
        // never have started fast play.
        EXPECT_TRUE(stage.delegate->calls_of("playbackRate 2.9").empty()) << "a decided pan never plays fast";
    }
}

TEST(PlayerControlsTest, ALongPressPlaysFastUntilTheFingerLiftsOrTheTouchIsCancelled) {
    struct Case {
        const char* name;
        std::int64_t hold_ms;
        bool cancel;
        Strings rates;
    };
    // A hold reaching the long-press time sends rate 2.9. The end of the touch, whether by lift or
    // cancel, always sends the chosen 1.5, even when fast play never began.
    const std::vector<Case> cases{
        {"lift", 800, false, {"playbackRate 2.9", "playbackRate 1.5"}},
        {"cancel before 0.8 s", 500, true, {"playbackRate 1.5"}},
        {"cancel after 0.8 s", 800, true, {"playbackRate 2.9", "playbackRate 1.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsStage stage;
        stage.controls->updateDuration(600);
        // Tag 2 selects 1.5X, the rate the end of the touch restores.
        stage.controls->onSpeedChange(2);
        stage.delegate->calls.clear();
        Window& window = stage.bed.window();
        window.touch_began(Point{400, 200});
        stage.bed.advance(c.hold_ms);
        if (c.hold_ms >= PlayerControlVC::kLongTouchMs) {
            EXPECT_EQ(stage.controls->info_label().text(), "正在快进中3x");
            // The long press plays one sound, whose id is checked as given.
            EXPECT_EQ(stage.devices.sounds.played(), std::vector<std::uint32_t>{1520});
            // Moving the finger during fast play does not seek.
            window.touch_moved(Point{600, 200});
        }
        if (c.cancel) {
            window.touch_cancelled();
        } else {
            window.touch_ended(Point{600, 200});
        }
        stage.bed.advance(2000);
        EXPECT_EQ(stage.delegate->calls_of("playbackRate"), c.rates);
        EXPECT_TRUE(stage.delegate->calls_of("seek").empty());
        EXPECT_TRUE(stage.controls->info_view().hidden());
    }
}

TEST(PlayerControlsTest, TheSliderBlocksPositionUpdatesUntilTwoSecondsAfterItsReleaseEvenWhenCancelled) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "released");
        ControlsStage stage;
        stage.controls->updateDuration(600);
        stage.controls->updatePosition(100);
        const Rect slider = stage.controls->slider().frame();
        Window& window = stage.bed.window();
        // A touch on the slider stops the refresh and disables the tap gesture until it ends.
        window.touch_began(Point{slider.x() + 100, slider.y() + 10});
        EXPECT_FALSE(stage.controls->refreshing());
        EXPECT_FALSE(stage.controls->tapGesture().enabled());
        window.touch_moved(Point{slider.x() + 200, slider.y() + 10});
        // The value the drag left on the slider, which later position updates must not overwrite
        // while blocked.
        const float dropped = stage.controls->slider().value();
        if (cancel) {
            window.touch_cancelled();
        } else {
            window.touch_ended(Point{slider.x() + 200, slider.y() + 10});
        }
        EXPECT_TRUE(stage.controls->refreshing());
        EXPECT_TRUE(stage.controls->tapGesture().enabled());
        // This update comes within kUnblockMs of the release, so it is ignored even after a
        // cancel.
        stage.controls->updatePosition(100);
        EXPECT_EQ(stage.controls->slider().value(), dropped);
        stage.bed.advance(PlayerControlVC::kUnblockMs);
        stage.controls->updatePosition(100);
        EXPECT_EQ(stage.controls->slider().value(), 100.0F);
        EXPECT_FALSE(stage.delegate->calls_of("render").empty());
        // The drag produced render calls and exactly one seek, whether it was released or
        // cancelled.
        EXPECT_EQ(stage.delegate->calls_of("seek").size(), 1u);
    }
}

TEST(PlayerControlsTest, SpeedAndScaleMenus) {
    // Tags 0 to 3 map to 0.5, 1.0, 1.5 and 2.0. The out-of-range tags 7 and -1 fall back to 1.0X.
    const std::vector<std::pair<int, std::pair<const char*, const char*>>> speeds{
        {0, {"0.5X", "playbackRate 0.5"}}, {1, {"1.0X", "playbackRate 1.0"}}, {2, {"1.5X", "playbackRate 1.5"}},
        {3, {"2.0X", "playbackRate 2.0"}}, {7, {"1.0X", "playbackRate 1.0"}}, {-1, {"1.0X", "playbackRate 1.0"}},
    };
    ControlsStage stage;
    for (const auto& [tag, expected] : speeds) {
        SCOPED_TRACE(tag);
        stage.controls->onClickSpeed();
        EXPECT_FALSE(stage.controls->speedView().hidden());
        // An open menu turns optimizationFlag off, and a speed choice turns it back on.
        EXPECT_FALSE(stage.controls->rootView().optimizationFlag());
        stage.delegate->calls.clear();
        stage.controls->onSpeedChange(tag);
        EXPECT_EQ(stage.controls->speed_btn().current_title(), expected.first);
        EXPECT_EQ(stage.delegate->calls, Strings{expected.second});
        EXPECT_TRUE(stage.controls->speedView().hidden());
        EXPECT_TRUE(stage.controls->rootView().optimizationFlag());
    }

    stage.controls->onScale();
    EXPECT_FALSE(stage.controls->scaleView().hidden());
    EXPECT_TRUE(stage.controls->scaleButton().selected());
    EXPECT_FALSE(stage.controls->rootView().optimizationFlag());
    stage.delegate->calls.clear();
    stage.controls->onScaleChange(1);
    EXPECT_EQ(stage.delegate->calls, Strings{"scale 1"});
    EXPECT_EQ(stage.controls->scaleButton().title_for(ControlStates::Selected), "填充");
    EXPECT_TRUE(stage.controls->scaleView().hidden());
    // Unlike the speed menu, a scale choice leaves optimizationFlag off.
    EXPECT_FALSE(stage.controls->rootView().optimizationFlag()) << "the choice leaves the band off";
    stage.controls->onScaleChange(0);
    EXPECT_EQ(stage.controls->scaleButton().current_title(), "适应");
}

TEST(PlayerControlsTest, TheResolutionMenuKeepsTheThreeHighestBitratesAndNamesTheCurrentOne) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> bitrates;
        // The current item's index in the list as given. -1 names none of them.
        std::int64_t index;
        bool button_hidden;
        const char* title;
        std::vector<bool> enabled; // super, high, normal
        // Only the three highest bitrates are kept. With {800, 3000, 1500} the highest, 3000, is
        // at index 1, so choosing tag 0 sends index 1. With 500 added, 500 is dropped and the
        // choice is still 1. With two items the super button is disabled, and tag 0 sends 0 in
        // both orders.
        std::int64_t super_choice;  // changeBitrate index of choosing tag 0 ("超清")
    };
    const std::vector<Case> cases{
        {"none", {}, 0, true, "标清", {false, false, false}, 0},
        {"one", {800}, 0, true, "标清", {false, false, false}, 0},
        {"two, current lower", {3000, 800}, 1, false, "标清", {false, true, true}, 0},
        {"two, index -1", {800, 3000}, -1, false, "标清", {false, true, true}, 0},
        {"three", {800, 3000, 1500}, 1, false, "超清", {true, true, true}, 1},
        {"four, current dropped", {800, 3000, 1500, 500}, 3, false, "标清", {true, true, true}, 1},
        {"four, current kept", {800, 3000, 1500, 500}, 0, false, "标清", {true, true, true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsStage stage;
        std::vector<PlayerMediaItem> items;
        for (std::int64_t bitrate : c.bitrates) {
            items.push_back(PlayerMediaItem{"item", bitrate});
        }
        // An empty table is passed as no list at all, and in that case index 0 is ignored.
        stage.controls->updateBitrateList(c.bitrates.empty() ? std::nullopt : std::optional(items), c.index);
        EXPECT_EQ(stage.controls->resolutionButton().hidden(), c.button_hidden);
        EXPECT_EQ(stage.controls->resolutionButton().current_title(), c.title);
        EXPECT_EQ((std::vector<bool>{stage.controls->superButton().enabled(), stage.controls->highButton().enabled(),
                                     stage.controls->normalButton().enabled()}),
                  c.enabled);
        stage.delegate->calls.clear();
        // In every case here, choosing tag 0 sets the title to the super title, even where the
        // super button is disabled.
        stage.controls->onResolutionChange(0);
        EXPECT_EQ(stage.delegate->calls, Strings{"changeBitrate " + std::to_string(c.super_choice)});
        EXPECT_EQ(stage.controls->resolutionButton().current_title(), "超清");
    }
}

TEST(PlayerControlsTest, ASnapshotIsSavedAsAPngOnlyWithAFrameAndPermission) {
    struct Case {
        const char* name;
        bool frame;
        PhotoAuthorization answer;
        std::size_t saved;
    };
    const std::vector<Case> cases{
        {"authorized", true, PhotoAuthorization::Authorized, 1},
        {"refused", true, PhotoAuthorization::Denied, 0},
        {"no frame", false, PhotoAuthorization::Authorized, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlsStage stage;
        if (c.frame) {
            // A 4 x 2 frame with 4 bytes per pixel, so 32 bytes all set to 200.
            stage.delegate->frame = MediaImage{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)};
        }
        stage.devices.album.set_answer(c.answer);
        stage.controls->onSnapshot();
        stage.bed.settle();
        ASSERT_EQ(stage.devices.album.saved().size(), c.saved);
        if (c.saved == 1) {
            std::ifstream file(stage.devices.album.saved()[0], std::ios::binary);
            const std::string png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            ASSERT_GE(png.size(), 24u);
            // A PNG starts with a signature whose bytes 1 to 3 are "PNG". The IHDR width follows
            // as big-endian bytes 16 to 19 and the height as bytes 20 to 23, so bytes 19 and 23
            // hold 4 and 2.
            EXPECT_EQ(png.substr(1, 3), "PNG");
            EXPECT_EQ(static_cast<unsigned char>(png[19]), 4u);
            EXPECT_EQ(static_cast<unsigned char>(png[23]), 2u);
        }
    }
}

TEST(PlayerControlsTest, EachTipSchedulesItsOwnHideAndTheDownloadButtonDropsAway) {
    ControlsStage stage;
    stage.controls->show_video_tip("first");
    // show_video_tip posts to the loop, so the tip appears only after settle.
    EXPECT_TRUE(stage.controls->info_view().hidden()) << "tips are posted to the loop";
    stage.bed.settle();
    EXPECT_EQ(stage.controls->info_label().text(), "first");
    // The first tip was shown at 0 and the second at 1500. The first tip's hide, at 2000, falls
    // 500 ms after the second appeared and hides it too.
    stage.bed.advance(1500);
    stage.controls->show_video_tip("second");
    stage.bed.settle();
    EXPECT_EQ(stage.controls->info_label().text(), "second");
    stage.bed.advance(500);
    EXPECT_TRUE(stage.controls->info_view().hidden()) << "the first tip's hide ends the second early";

    stage.controls->updateDownoadable(true);
    EXPECT_FALSE(stage.controls->downloadButton().hidden());
    const Rect frame = stage.controls->downloadButton().frame();
    stage.controls->onDownload();
    ASSERT_TRUE(stage.delegate->download_completion);
    // true keeps the button, as the message says for a cancelled download. false hides and
    // disables it after 200 ms without moving its frame.
    stage.delegate->download_completion(true);
    EXPECT_FALSE(stage.controls->downloadButton().hidden()) << "a cancelled download keeps the button";
    stage.delegate->download_completion(false);
    stage.bed.advance(200);
    EXPECT_TRUE(stage.controls->downloadButton().hidden());
    EXPECT_FALSE(stage.controls->downloadButton().enabled());
    EXPECT_EQ(stage.controls->downloadButton().frame(), frame);
}

} // namespace
} // namespace vz
