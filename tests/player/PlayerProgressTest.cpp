/*
 * Checks the player's progress and label widgets on a UI test bed. It covers how the root view's
 * touch band routes taps near the progress bar to its slider and how a gesture forwarder converts
 * touch points into the touched view's coordinates. It also covers when the stream-switch label
 * hides, how times, resolutions and speeds are formatted, when the buffered bar redraws, and how
 * bitrates are ordered. Each case builds a fresh bed or stage, so no state carries from one case
 * to the next, and timed behaviour runs by advancing the bed's clock.
 */
#include "player/BitrateMapItem.h"
#include "player/PlayerLabelView.h"
#include "player/PlayerProgressView.h"
#include "player/TouchOptimizationView.h"
#include "player/customGesture.h"

#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// The controls' root with the progress control inside a bottom bar (y 690 to 844), the control
// itself at y 700 to 720, and a button over the left of the band above it (y 660 to 700).
class RootScreen : public Screen {
public:
    explicit RootScreen(UiContext& ui) : Screen(ui, "controls") {}
    void load_view() override { set_view(std::make_shared<TouchOptimizationView>(ui().window().bounds())); }
};

struct BandStage {
    test::UiTestBed bed;
    // Members initialise in declaration order, so bed must stay above screen, which reads bed.ui
    // during its own initialisation.
    std::shared_ptr<RootScreen> screen = std::make_shared<RootScreen>(bed.ui);
    std::shared_ptr<View> bottom = std::make_shared<View>(Rect{0, 690, 390, 154});
    // The frame is relative to bottom: y 10 inside a bar that starts at 690 puts the control at
    // window y 700 to 720, x 20 to 370.
    std::shared_ptr<PlayerProgressView> progress =
        std::make_shared<PlayerProgressView>(bed.ui.resources(), Rect{20, 10, 350, 20});
    std::shared_ptr<Button> button = std::make_shared<Button>(ButtonType::Custom, Rect{20, 660, 100, 40});
    // Holds the name of the last control that saw TouchDown; touch() resets it first, so a tap
    // that reaches neither control reads "nothing".
    std::string hit;

    BandStage() {
        bed.window().set_root_screen(screen);
        auto& root = static_cast<TouchOptimizationView&>(screen->view());
        bottom->add_subview(progress);
        root.add_subview(bottom);
        root.add_subview(button);
        // Links the root to the progress view whose band it extends; every flag case below depends
        // on this link.
        root.setProgressView(progress);
        progress->setMaximumValue(100);
        bed.settle();
        // The target goes on the slider inside the progress view, not on the view itself, so
        // "slider" means the touch reached that inner control.
        progress->sliderView().add_target(this, "down", ControlEvent::TouchDown, [this](Control&) { hit = "slider"; });
        button->add_target(this, "down", ControlEvent::TouchDown, [this](Control&) { hit = "button"; });
    }
    std::string touch(Point at) {
        hit = "nothing";
        bed.tap(at);
        return hit;
    }
};

TEST(PlayerProgressTest, TheBandAroundTheProgressControlReachesTheSliderOnlyWhileItIsShownAndTakesTouches) {
    enum class Look { Shown, Hidden, Disabled };
    struct Case {
        const char* name;
        bool flag;
        Look look;
        Point at;
        const char* expected;
    };
    // above25 lies 25 above the bar's top edge at 700, and above25_on_button also falls inside the
    // button (x 20 to 120, y 660 to 700). below15 lies 15 under the bottom edge at 720.
    const Point above25{200, 675};
    const Point above25_on_button{50, 675};
    const Point above35{200, 665};
    const Point below15{200, 735};
    const Point on_bar{200, 710};
    // With the flag on and the bar shown and enabled, the band reaches 25 above the bar even over
    // the button, but not 35 above or 15 below. Hidden or disabled, the touch falls to whatever
    // lies beneath. Without the flag, only points inside the bottom bar, such as y 695, reach the
    // slider.
    const std::vector<Case> cases{
        {"flag, shown, 25 above", true, Look::Shown, above25, "slider"},
        {"flag, shown, 25 above over the button", true, Look::Shown, above25_on_button, "slider"},
        {"flag, shown, 35 above", true, Look::Shown, above35, "nothing"},
        {"flag, shown, 15 below", true, Look::Shown, below15, "nothing"},
        {"flag, hidden, 25 above", true, Look::Hidden, above25, "nothing"},
        {"flag, hidden, over the button", true, Look::Hidden, above25_on_button, "button"},
        {"flag, hidden, on the bar", true, Look::Hidden, on_bar, "nothing"},
        {"flag, disabled, 25 above", true, Look::Disabled, above25, "nothing"},
        {"flag, disabled, over the button", true, Look::Disabled, above25_on_button, "button"},
        {"no flag, shown, 25 above outside the bottom bar", false, Look::Shown, above25, "nothing"},
        {"no flag, shown, over the button", false, Look::Shown, above25_on_button, "button"},
        {"no flag, shown, 5 above inside the bottom bar", false, Look::Shown, Point{200, 695}, "slider"},
        {"no flag, hidden, inside the bottom bar", false, Look::Hidden, Point{200, 695}, "nothing"},
        {"no flag, shown, 35 above", false, Look::Shown, above35, "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stage per case keeps the flag, hidden and enabled state of one case out of the
        // next.
        BandStage stage;
        static_cast<TouchOptimizationView&>(stage.screen->view()).setOptimizationFlag(c.flag);
        stage.progress->set_hidden(c.look == Look::Hidden);
        // Disabled turns interaction off while the view stays shown, which is what separates it
        // from Hidden.
        stage.progress->set_user_interaction_enabled(c.look != Look::Disabled);
        EXPECT_EQ(stage.touch(c.at), c.expected);
    }
}

// Records the points that the forwarder hands on.
struct TouchRecorder : CustomGestureDelegate {
    // Each callback appends one line with the point rounded to whole units, so the test compares a
    // plain list of strings.
    Strings events;
    void startTouch(Point p) override { events.push_back(strprintf("start %.0f,%.0f", p.x, p.y)); }
    void moved(Point p) override { events.push_back(strprintf("moved %.0f,%.0f", p.x, p.y)); }
    void touchEnd(Point p) override { events.push_back(strprintf("end %.0f,%.0f", p.x, p.y)); }
    void touchCancelled() override { events.push_back("cancelled"); }
};

TEST(PlayerProgressTest, TheForwarderHandsOnPointsOfTheTouchedViewAndACancelOnlyAsACancel) {
    BandStage stage;
    auto recorder = std::make_shared<TouchRecorder>();
    auto gesture = std::make_shared<customGesture>();
    gesture->setDelegrate(recorder);
    // Attached to the root, so the forwarder sees touches on every view of the screen, the button
    // included.
    stage.screen->view().add_gesture_recognizer(gesture);
    bool button_up = false;
    stage.button->add_target(&button_up, "up", ControlEvent::TouchUpInside, [&](Control&) { button_up = true; });

    // On the button: points in the button's coordinates, and the button still gets its tap.
    stage.bed.window().touch_began(Point{30, 670});
    stage.bed.window().touch_moved(Point{35, 672});
    stage.bed.window().touch_ended(Point{35, 672});
    // On the empty root.
    stage.bed.window().touch_began(Point{200, 300});
    // A cancel yields only "cancelled", with no end point.
    stage.bed.window().touch_cancelled();
    EXPECT_EQ(recorder->events, (Strings{"start 10,10", "moved 15,12", "end 15,12", "start 200,300", "cancelled"}));
    // The forwarder does not swallow the touch: the button still fires TouchUpInside.
    EXPECT_TRUE(button_up);
}

TEST(PlayerProgressTest, TheSwitchLabelHidesFiveSecondsAfterTheVerdictUnlessANewSwitchStarts) {
    struct Case {
        const char* name;
        // "start", "ok", "fail" or a number of milliseconds to wait.
        Strings steps;
        bool hidden;
        const char* text;
    };
    // A verdict starts a five-second hide: after 4999 ms the label still shows, and at 5000 ms it
    // is hidden. A new start cancels the pending hide and shows the in-progress text, so 6000 ms
    // after the failure the label still shows. A second verdict 2000 ms later does not restart the
    // timer, and the label hides 5000 ms after the first verdict.
    const std::vector<Case> cases{
        {"just before", {"start", "ok", "4999"}, false, "切换成功!"},
        {"at five seconds", {"start", "ok", "5000"}, true, "切换成功!"},
        {"failure", {"start", "fail", "5000"}, true, "切换失败"},
        {"new switch cancels", {"start", "fail", "3000", "start", "3000"}, false, "切换中..."},
        {"second verdict keeps the first hide", {"start", "ok", "2000", "ok", "3000"}, true, "切换成功!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::UiTestBed bed;
        // The label view schedules its hide through the bed's delayed calls, so bed.advance below
        // is what runs it.
        auto labels = std::make_shared<PlayerLabelView>(bed.ui.delayed_calls());
        for (const std::string& step : c.steps) {
            if (step == "start") {
                labels->showStartChangeMedia();
            } else if (step == "ok" || step == "fail") {
                labels->showEndChangeMedia(step == "ok");
            } else {
                // Any step that is not a keyword is read as milliseconds, and advancing the bed
                // fires the delayed calls due by then.
                bed.advance(std::stoll(step));
            }
        }
        EXPECT_EQ(labels->changeStreamStateLabel().hidden(), c.hidden);
        EXPECT_EQ(labels->changeStreamStateLabel().text(), c.text);
    }
}

TEST(PlayerProgressTest, FormatsTimesAndLabels) {
    // Negative, NaN and infinite inputs all give 00:00. Fractions are cut, not rounded, so 59.9
    // gives 00:59. From 3600 an unpadded hour field appears, and it can grow past two digits:
    // 360000 seconds gives 100:00:00.
    const std::vector<std::pair<double, std::string>> times{
        {0, "00:00"},        {-5, "00:00"},     {std::nan(""), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"},
        {59.9, "00:59"},     {60, "01:00"},     {3599, "59:59"},         {3600, "1:00:00"},
        {360000, "100:00:00"}, {3723, "1:02:03"},
    };
    for (const auto& [seconds, text] : times) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(PlayerLabelView::formatTimeInterval(seconds), text);
    }

    test::UiTestBed bed;
    PlayerLabelView labels(bed.ui.delayed_calls());
    // With a zero duration both labels read 00:00, even though a position of 75 seconds was set
    // first.
    labels.updatePositon(75);
    labels.updateDuration(0);
    EXPECT_EQ(labels.currentPositionLabel().text(), "00:00");
    EXPECT_EQ(labels.durationLabel().text(), "00:00");
    const std::vector<std::pair<std::pair<double, double>, std::string>> resolutions{
        {{1920, 1080}, "1920X1080"}, {{-1, -1}, "0X0"}, {{-1, 5}, "-1X5"}};
    for (const auto& [size, text] : resolutions) {
        labels.updateResolution(size.first, size.second);
        EXPECT_EQ(labels.resolutionLabel().text(), text);
    }
    // The label shows the speed divided by 1024: 204800 / 1024 = 200.
    labels.updateSpeed(204800);
    EXPECT_EQ(labels.speedLabel().text(), "200Kbps");
    labels.updateSpeed(0);
    EXPECT_EQ(labels.speedLabel().text(), "0Kbps");
}

TEST(PlayerProgressTest, TheBufferedBarFollowsTheCacheOnlyWhenThereIsAMaximum) {
    test::UiTestBed bed;
    PlayerProgressView progress(bed.ui.resources());
    // The progress is preset so that a redraw which changes nothing stays visible: with a maximum
    // of 0 the redraw leaves it at 0.5.
    progress.progressView().set_progress(0.5F);
    progress.setMaximumValue(0);
    progress.setCacheValue(30);
    progress.updatePlayableUI();
    EXPECT_EQ(progress.progressView().progress(), 0.5F);
    progress.setMaximumValue(120);
    progress.setValue(60);
    EXPECT_EQ(progress.progressView().progress(), 0.5F) << "setting values does not redraw";
    progress.updatePlayableUI();
    // The cache of 30 set earlier over the maximum of 120 gives 30 / 120 = 0.25; the value of 60
    // plays no part in the buffered bar.
    EXPECT_EQ(progress.progressView().progress(), 0.25F);
    EXPECT_EQ(progress.value(), 60.0F);
    EXPECT_TRUE(progress.sliderView().thumb_image().has_value());
}

TEST(PlayerProgressTest, BitratesSortHighestFirst) {
    // Each item is a bitrate and an index; after sorting, the indexes follow the bitrates from
    // highest down.
    std::vector<BitrateMapItem> items{{800, 0}, {3000, 1}, {1500, 2}};
    BitrateMapItem::sort(items);
    Strings sorted;
    for (const BitrateMapItem& item : items) {
        sorted.push_back(item.description());
    }
    EXPECT_EQ(sorted, (Strings{"index 1, bitrate:3000, titleTag:9223372036854775807",
                               "index 2, bitrate:1500, titleTag:9223372036854775807",
                               "index 0, bitrate:800, titleTag:9223372036854775807"}));
    // Equal bitrates compare as 0 whatever their indexes.
    EXPECT_EQ((BitrateMapItem{5, 0}.compare(BitrateMapItem{5, 1})), 0);
}

} // namespace
} // namespace vz
