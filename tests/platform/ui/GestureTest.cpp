/*
 * TouchStage builds a screen with a tap recognizer and a raw-touch observer on its root view, plus
 * a button and a slider ranging from 0 to 100. Every callback is logged into one events list as
 * text, with coordinates converted to root-view points. The first test feeds touch sequences
 * through UiTestBed and the window and compares the log. It checks the order in which observer,
 * recognizer and control callbacks fire, when a control takes the touch from the tap, and that the
 * slider disables the tap for the whole drag and re-enables it on any release, including a cancel.
 * A second test checks value clamping when the slider is set from code.
 */
#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapRecognizer.h"
#include "platform/ui/TouchObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

// A screen like the player controls: a tap recognizer and a raw-touch observer on the root view,
// a button and a slider on it.
struct TouchStage {
    test::UiTestBed bed;
    // This initializer uses bed, which works only because bed is declared first and therefore
    // constructed first.
    std::shared_ptr<Screen> screen = std::make_shared<Screen>(bed.ui, "controls");
    std::shared_ptr<TapRecognizer> tap = std::make_shared<TapRecognizer>();
    std::shared_ptr<TouchObserver> observer = std::make_shared<TouchObserver>();
    std::shared_ptr<Button> button = std::make_shared<Button>(ButtonType::Custom, Rect{20, 20, 60, 40});
    std::shared_ptr<Slider> slider = std::make_shared<Slider>(Rect{20, 700, 350, 30});
    std::vector<std::string> events;

    // The screen becomes the window's root before anything is attached to its view; a final settle
    // lets pending setup finish, so each case starts from a quiet stage.
    TouchStage() {
        bed.window().set_root_screen(screen);
        View& root = screen->view();
        root.add_gesture_recognizer(tap);
        root.add_gesture_recognizer(observer);
        root.add_subview(button);
        root.add_subview(slider);
        slider->set_maximum_value(100);
        // The tap location is reported in root-view coordinates, so the logged point matches the
        // touch point given to the test bed.
        tap->on_action = [this](GestureRecognizer& g) {
            Point at = g.location_in(&screen->view());
            events.push_back(strprintf("tap %.0f,%.0f", at.x, at.y));
        };
        observer->on_began = [this](const Touch& t) {
            note("began", t);
        };
        observer->on_moved = [this](const Touch& t) {
            note("moved", t);
        };
        observer->on_ended = [this](const Touch& t) {
            note("ended", t);
        };
        // A cancelled touch carries no meaningful position, so only the word is logged.
        observer->on_cancelled = [this](const Touch&) {
            events.push_back("cancelled");
        };
        button->add_target(this, "onAction:", ControlEvent::TouchUpInside,
                           [this](Control&) { events.push_back("button up inside"); });
        button->add_target(this, "onCancel:", ControlEvent::TouchCancel,
                           [this](Control&) { events.push_back("button cancel"); });
        // Turning the tap recognizer off on touch-down keeps a short slider touch from also
        // counting as a screen tap.
        slider->add_target(this, "sliderDown:", ControlEvent::TouchDown, [this](Control&) {
            events.push_back("slider down");
            tap->set_enabled(false);
        });
        slider->add_target(this, "onSliderSeek:", ControlEvent::ValueChanged, [this](Control& c) {
            events.push_back(strprintf("value %.0f", static_cast<Slider&>(c).value()));
        });
        // The tap is turned back on here. The loop below checks it is enabled after every case,
        // which holds only if Released fires on every way a slider touch can end.
        slider->add_target(this, "sliderUp:", ControlEvent::Released, [this](Control&) {
            events.push_back("slider released");
            tap->set_enabled(true);
        });
        bed.settle();
    }

    // Converts the touch into root-view coordinates so observer entries compare directly with the
    // test's input points.
    void note(const char* what, const Touch& t) {
        Point at = t.location_in(&screen->view());
        events.push_back(strprintf("%s %.0f,%.0f", what, at.x, at.y));
    }
};

TEST(GestureTest, TouchesReachRecognizersAndControlsByTheRules) {
    struct Case {
        const char* name;
        std::function<void(TouchStage&)> touch;
        std::vector<std::string> expected;
    };
    // Each case gets a fresh stage. An entry's place in the list shows the dispatch order:
    // observer began, then the recognizer's action, then observer ended, with control actions
    // after the observer has seen the end.
    std::vector<Case> cases{
        {"a quick touch is a tap",
         [](TouchStage& s) {
             s.bed.tap({200, 400});
         },
         {"began 200,400", "tap 200,400", "ended 200,400"}},
        {"a pan is no tap",
         [](TouchStage& s) {
             // The pan travels 30 pt, far beyond the wobble allowed for a tap, so no "tap" entry
             // appears.
             s.bed.drag({{200, 400}, {205, 400}, {230, 400}});
         },
         {"began 200,400", "moved 205,400", "moved 230,400", "ended 230,400"}},
        {"a long press is no tap",
         [](TouchStage& s) {
             // The same point held for 800 ms is too long for a tap.
             s.bed.tap({200, 400}, 800);
         },
         {"began 200,400", "ended 200,400"}},
        {"a small wobble is still a tap",
         [](TouchStage& s) {
             // A move of 4 pt across and 3 pt down (5 pt in all) stays within the tap's tolerance,
             // and the tap reports the last position.
             s.bed.drag({{200, 400}, {204, 403}});
         },
         {"began 200,400", "moved 204,403", "tap 204,403", "ended 204,403"}},
        {"a button's action wins over the tap",
         [](TouchStage& s) {
             // The point lies inside the button's frame (x 20 to 80, y 20 to 60), so the button
             // takes the touch and the tap recognizer never fires.
             s.bed.tap({50, 40});
         },
         {"began 50,40", "ended 50,40", "button up inside"}},
        {"a disabled button lets the tap through",
         [](TouchStage& s) {
             s.button->set_enabled(false);
             s.bed.tap({50, 40});
         },
         {"began 50,40", "tap 50,40", "ended 50,40"}},
        {"a cancelled sequence reports cancel and no end",
         [](TouchStage& s) {
             // Here the window is driven directly instead of through bed helpers, so a sequence
             // can end in a cancel; the button then gets TouchCancel and the observer gets no
             // "ended".
             s.bed.window().touch_began({50, 40});
             s.bed.window().touch_cancelled();
         },
         {"began 50,40", "cancelled", "button cancel"}},
        {"one touch at a time",
         [](TouchStage& s) {
             s.bed.window().touch_began({200, 400});
             // A second touch_began while a touch is down is refused with false and leaves no
             // entry.
             EXPECT_FALSE(s.bed.window().touch_began({300, 500}));
             s.bed.window().touch_ended({200, 400});
         },
         {"began 200,400", "tap 200,400", "ended 200,400"}},
        {"the slider tracks a drag, and disabling the tap holds for the sequence",
         [](TouchStage& s) {
             // The drag starts at the slider's centre (20 + 350 / 2 = 195). The 35 pt move over
             // the 350 pt track, scaled to the 0 to 100 range, gives value 10. The repeated point
             // changes nothing, so it logs no second value.
             s.bed.drag({{195, 715}, {230, 715}, {230, 715}});
         },
         {"began 195,715", "slider down", "moved 230,715", "value 10", "moved 230,715", "ended 230,715",
          "slider released"}},
        {"a release outside the slider is still a release",
         [](TouchStage& s) {
             // Only y changes, so the value stays put; lifting the touch far outside the slider
             // still sends Released.
             s.bed.drag({{195, 715}, {195, 300}});
         },
         {"began 195,715", "slider down", "moved 195,300", "ended 195,300", "slider released"}},
        {"a cancelled slider drag is released too",
         [](TouchStage& s) {
             s.bed.window().touch_began({195, 715});
             s.bed.window().touch_cancelled();
         },
         {"began 195,715", "slider down", "cancelled", "slider released"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stage per case keeps a disabled button or tap recognizer from one case out of
        // the next.
        TouchStage s;
        c.touch(s);
        EXPECT_EQ(s.events, c.expected);
        // Every sequence must leave no touch down in the window.
        EXPECT_FALSE(s.bed.window().touch_down());
        EXPECT_TRUE(s.tap->enabled());
    }
}

TEST(GestureTest, SliderValueFromCodeSendsNothingAndStaysInRange) {
    TouchStage s;
    struct Case {
        float set;
        float expected;
    };
    // Values set from code are clamped to the range 0 to maximum: -3 becomes 0 and 250 becomes
    // 100.
    for (const auto& c : std::vector<Case>{{50, 50}, {-3, 0}, {250, 100}}) {
        SCOPED_TRACE(c.set);
        s.slider->set_value(c.set);
        EXPECT_EQ(s.slider->value(), c.expected);
    }
    // Lowering the maximum pulls the current value of 100, left by the last case, down to the new
    // limit of 20.
    s.slider->set_maximum_value(20);
    EXPECT_EQ(s.slider->value(), 20);
    // No action of any kind was logged, because values set from code send no events.
    EXPECT_TRUE(s.events.empty());
}

} // namespace
} // namespace vz
