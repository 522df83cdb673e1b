/*
 * Exercises the two event loops that share the Timer and post interface. ManualLoop's clock only
 * moves when advance is called, and GLibLoop runs on a GMainContext that the caller owns. The
 * ManualLoop tests check firing order by virtual time, that destroying or cancelling a Timer stops
 * it, that a post from another thread wakes pump_until, and that the monotonic clock follows
 * virtual time. The GLibLoop tests check that posted work runs in FIFO order, that a cancelled
 * timer stays silent, and that work still queued is dropped with the loop. They also check how
 * quit_on_signals takes over signal dispositions and then gives them back. Each GLibLoop test
 * creates its own context and unrefs it only after the loop has been destroyed.
 */
#include "base/GLibLoop.h"
#include "base/ManualLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vz {
namespace {

// advance(310) fires early at 100, then the work it posted, then tick at 150, late at 300 and tick
// again at 300. Both late and tick's second firing are due at 300, and the expected order puts
// late first.
TEST(ManualLoop, RunsTimersInTimeOrderWithPostedWorkBetween) {
    ManualLoop loop;
    std::vector<std::string> order;
    Timer late(loop, 300, Repeat::No, [&] { order.push_back("late"); });
    Timer early(loop, 100, Repeat::No, [&] {
        order.push_back("early");
        // The posted work is expected before tick@150, so work queued by a timer runs before the
        // clock moves on to the next timer.
        loop.post([&] { order.push_back("posted-by-early"); });
    });
    Timer tick(loop, 150, Repeat::Yes,
               [&] { order.push_back("tick@" + std::to_string(loop.now_ms() - ManualLoop::kStartMs)); });
    loop.advance(310);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "posted-by-early", "tick@150", "late", "tick@300"}));
    EXPECT_EQ(loop.now_ms(), ManualLoop::kStartMs + 310);
    // A one-shot timer is inactive once it has fired, while the repeating one stays armed.
    EXPECT_FALSE(late.active());
    EXPECT_TRUE(tick.active());
}

TEST(ManualLoop, DestroyingOrCancellingATimerStopsIt) {
    ManualLoop loop;
    int fired = 0;
    {
        // The timer is destroyed at the end of this scope, before any time passes, so it adds
        // nothing to fired.
        Timer scoped(loop, 10, Repeat::Yes, [&] { ++fired; });
    }
    // The Timer is default-constructed first so that the callback moved into it can name the
    // variable that holds it.
    Timer self_cancelling;
    self_cancelling = Timer(loop, 10, Repeat::Yes, [&] {
        ++fired;
        self_cancelling.cancel();
    });
    loop.advance(100);
    // Without the self-cancel, this 10 ms repeating timer would fire 10 times in 100 ms; one
    // firing shows the cancel from inside the callback took hold.
    EXPECT_EQ(fired, 1);
}

TEST(ManualLoop, PostFromAnotherThreadWakesPump) {
    ManualLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] { loop.post([&] { done = true; }); });
    // This returns true only once the predicate holds, so the post from the worker thread must
    // wake the pump.
    EXPECT_TRUE(loop.pump_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(loop.is_main_thread());
}

TEST(ManualLoop, ClockFollowsVirtualTime) {
    ManualLoop loop;
    const double boot = loop.monotonic_seconds();
    loop.advance(2500);
    // 2500 virtual ms show up as exactly 2.5 s on the monotonic clock.
    EXPECT_DOUBLE_EQ(loop.monotonic_seconds() - boot, 2.5);
}

TEST(GLibLoop, RunsPostedWorkInOrderAndTimers) {
    GMainContext* context = g_main_context_new();
    {
        GLibLoop loop(context);
        std::vector<int> order;
        // The worker is joined before run, so all 100 posts are already queued when the loop
        // starts.
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) {
                loop.post([&order, i] { order.push_back(i); });
            }
        });
        worker.join();
        bool timer_fired = false;
        // This 5 ms timer quits the loop; the order of the posted work is checked only after run
        // returns.
        Timer timer(loop, 5, Repeat::No, [&] {
            timer_fired = true;
            loop.quit();
        });
        // The timer is cancelled before run ever starts, so firing would mean cancel had no
        // effect.
        Timer cancelled(loop, 1, Repeat::No, [&] { ADD_FAILURE() << "cancelled timer fired"; });
        cancelled.cancel();
        loop.run();
        EXPECT_TRUE(timer_fired);
        ASSERT_EQ(order.size(), 100u);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
        }
        // Work still queued when the loop goes away is dropped, not run later.
        loop.post([] { ADD_FAILURE() << "ran after destruction"; });
    }
    // Drains whatever the context still holds after the loop is gone; the post made just before
    // destruction must not run here.
    while (g_main_context_iteration(context, FALSE)) {
    }
    // The context is released only after the loop that used it has been destroyed.
    g_main_context_unref(context);
}

TEST(GLibLoop, RepeatingTimerCanCancelItself) {
    GMainContext* context = g_main_context_new();
    {
        GLibLoop loop(context);
        int ticks = 0;
        Timer repeating;
        repeating = Timer(loop, 1, Repeat::Yes, [&] {
            if (++ticks == 3) {
                repeating.cancel();
                // The quit is posted rather than called directly, so it runs after this timer
                // callback has returned.
                loop.post([&] { loop.quit(); });
            }
        });
        loop.run();
        // Exactly 3 ticks shows the cancel from inside the callback stopped later firings before
        // the posted quit ran.
        EXPECT_EQ(ticks, 3);
    }
    g_main_context_unref(context);
}

// What the process does on the signal: the default action, ignoring it, or a handler.
bool takes_default_action(int signal_number) {
    // Passing a null new action only reads the current disposition. A failed call counts as not
    // default, and SA_SIGINFO is checked because with it set the handler lives in sa_sigaction
    // rather than sa_handler.
    struct sigaction action {};
    return ::sigaction(signal_number, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == SIG_DFL;
}

TEST(GLibLoop, QuitsOnTheFirstSignalAndLeavesTheNextOneItsDefaultAction) {
    // Both signals are tried in turn as the first one, so either of them must quit the loop and
    // restore both.
    for (const int first : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(first);
        GMainContext* context = g_main_context_new();
        {
            GLibLoop loop(context);
            int wound_down = 0;
            loop.quit_on_signals({SIGINT, SIGTERM}, [&] { ++wound_down; });
            EXPECT_FALSE(takes_default_action(SIGINT));
            EXPECT_FALSE(takes_default_action(SIGTERM));
            bool safety_net = false;
            // The 30 s deadline only keeps a missed signal from hanging the test; safety_net
            // staying false shows the signal, not the deadline, ended run.
            Timer deadline(loop, 30000, Repeat::No, [&] {
                safety_net = true;
                loop.quit();
            });
            // Without the loop's handler the default action would end this test's process.
            ASSERT_EQ(::raise(first), 0);
            loop.run();
            EXPECT_FALSE(safety_net);
            // The wind-down callback runs exactly once for the signal that was raised.
            EXPECT_EQ(wound_down, 1);
            // After the first signal, both signals are back to their default action, so a second
            // one would end the process.
            EXPECT_TRUE(takes_default_action(SIGINT));
            EXPECT_TRUE(takes_default_action(SIGTERM));
        }
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }
}

TEST(GLibLoop, GoingAwayGivesItsSignalsTheirDefaultActionBack) {
    GMainContext* context = g_main_context_new();
    {
        GLibLoop loop(context);
        // No signal is raised here, so this callback must never run.
        loop.quit_on_signals({SIGTERM}, [] { ADD_FAILURE() << "no signal came"; });
        EXPECT_FALSE(takes_default_action(SIGTERM));
    }
    // Destroying the loop restores SIGTERM even though the signal never came.
    EXPECT_TRUE(takes_default_action(SIGTERM));
    g_main_context_unref(context);
}

} // namespace
} // namespace vz
