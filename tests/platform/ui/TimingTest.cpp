/*
 * Checks timing against the test bed's manual clock. animate applies the block's final values
 * immediately and calls its completion with true once the duration, given in seconds, has passed.
 * DelayedCalls runs scheduled actions in due-time order and cancels them either by target and
 * action name or by target alone. It skips calls whose target has been released and leaves nothing
 * pending once the calls have run or been dropped.
 */
#include "UiTestBed.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

TEST(TimingTest, AnimationTakesFinalValuesAtOnceAndCompletesAfterItsDuration) {
    test::UiTestBed bed;
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    std::vector<bool> done;
    // A duration of 0.2 s is 200 ms of clock time: 199 ms is not enough, and one more millisecond
    // fires the completion.
    bed.ui.animate(
        0.2,
        [&] {
            view->set_frame({0, 300, 100, 100});
        },
        [&](bool finished) { done.push_back(finished); });
    // The frame already holds its final value right after animate returns, before any time passes.
    EXPECT_EQ(view->frame().y(), 300);
    bed.advance(199);
    EXPECT_TRUE(done.empty());
    bed.advance(1);
    EXPECT_EQ(done, std::vector<bool>{true});
}

TEST(TimingTest, DelayedCallsRunOnTimeAndCancelByTargetAndAction) {
    struct Case {
        const char* name;
        // The views are passed by reference so a case can reset first and release the target
        // before the calls are due.
        std::function<void(DelayedCalls&, std::shared_ptr<View>&, std::shared_ptr<View>&)> after_scheduling;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases{
        {"all run in time order", [](auto&, auto&, auto&) {}, {"first hide", "first show", "second hide"}},
        {"cancelling one action of a target leaves its others and other targets",
         [](DelayedCalls& calls, auto& first, auto&) { calls.cancel(first.get(), "hide"); },
         {"first show", "second hide"}},
        {"cancelling all of a target",
         [](DelayedCalls& calls, auto& first, auto&) { calls.cancel_all(first.get()); },
         {"second hide"}},
        {"a call whose target is gone does not run",
         [](auto&, auto& first, auto&) { first.reset(); },
         {"second hide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::UiTestBed bed;
        DelayedCalls& calls = bed.ui.delayed_calls();
        auto first = std::make_shared<View>();
        auto second = std::make_shared<View>();
        std::vector<std::string> ran;
        // Due times are in milliseconds, and the three calls are scheduled 1 s apart, at 5000,
        // 6000 and 7000.
        calls.perform(first, "hide", 5000, [&] { ran.push_back("first hide"); });
        calls.perform(first, "show", 6000, [&] { ran.push_back("first show"); });
        calls.perform(second, "hide", 7000, [&] { ran.push_back("second hide"); });
        c.after_scheduling(calls, first, second);
        // At 4999 ms nothing is due yet; the following 3000 ms bring the clock to 7999, past all
        // three due times.
        bed.advance(4999);
        EXPECT_TRUE(ran.empty());
        bed.advance(3000);
        EXPECT_EQ(ran, c.expected);
        // Once second's call has run, nothing remains queued for it.
        EXPECT_EQ(calls.pending(second.get(), "hide"), 0u);
    }
}

} // namespace
} // namespace vz
