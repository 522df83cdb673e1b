/*
 * Drives BackgroundRunManager on a ManualLoop with headless audio session, player and
 * background-task objects. The test first checks the setup that create performs: a mixable
 * playback session and a near-silent, endlessly looping player. It then starts a run and lowers
 * the reported remaining time, and checks that the manager swaps its single task for a new one
 * each time it checks. Finally it checks that an expired task is not ended twice and that nothing
 * more runs after stopBGRun.
 */
#include "downloads/BackgroundRunManager.h"

#include "base/Log.h"
#include "base/ManualLoop.h"
#include "platform/device/HeadlessAudioPlayer.h"
#include "platform/device/HeadlessAudioSession.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/ui/Resources.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(BackgroundRunManagerTest, RenewsItsOneBackgroundTaskWhenLessThanAMinuteIsLeft) {
    ManualLoop loop;
    HeadlessAudioSession session;
    HeadlessBackgroundTasks tasks;
    // The remaining time is read through this lambda, so the test can lower it between rounds.
    double remaining = 600;
    const auto path = Resources().path_for("JM.wav");
    ASSERT_TRUE(path);
    auto opened = HeadlessAudioPlayer::open(loop, *path);
    ASSERT_TRUE(opened);
    HeadlessAudioPlayer& player = **opened;

    auto manager = BackgroundRunManager::create(
        {loop, session, tasks, [&remaining] { return remaining; }, std::move(*opened)});
    EXPECT_EQ(session.category(), AudioCategory::Playback);
    EXPECT_EQ(session.options(), AudioCategoryOption::MixWithOthers);
    EXPECT_TRUE(session.active());
    EXPECT_TRUE(player.prepared());
    EXPECT_EQ(player.volume(), 0.01f);
    // A loop count of -1 makes the player repeat endlessly.
    EXPECT_EQ(player.number_of_loops(), -1);

    LogCapture log;
    manager->startBGRun();
    // The first background task gets id 1.
    EXPECT_EQ(tasks.running(), std::vector<BackgroundTaskId>{1});
    // Both timers fire at once: one count line, and one check that finds plenty of time.
    ASSERT_TRUE(
        loop.pump_until([&] { return log.contains("后台继续活跃呢") && log.contains("_count = 1"); }));
    EXPECT_FALSE(player.is_playing()) << "each check stops the sound again";

    // 30 s is below the one-minute threshold, so each later check renews the task.
    remaining = 30;
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        loop.advance(60000);
        ASSERT_TRUE(loop.pump_until([&] { return log.count("后台快被杀死了") == round; }));
        // Each round ends the current task and begins the next: round 1 ends task 1 and leaves
        // task 2 running, and round 2 ends task 2 and leaves task 3 running.
        EXPECT_EQ(tasks.running(), std::vector<BackgroundTaskId>{round + 1}) << "never two at once";
        EXPECT_EQ(tasks.ended().back(), round);
        EXPECT_EQ(manager->task(), round + 1);
    }
    EXPECT_TRUE(log.contains("_count = 60"));

    // A task whose time runs out is ended by its expiry and not a second time by the stop.
    tasks.expire();
    // Expiry alone clears the manager's task.
    EXPECT_EQ(manager->task(), kInvalidBackgroundTask);
    manager->stopBGRun();
    EXPECT_FALSE(manager->running());
    EXPECT_TRUE(tasks.running().empty());
    // Each of tasks 1, 2 and 3 appears exactly once in the ended list.
    EXPECT_EQ(tasks.ended(), (std::vector<BackgroundTaskId>{1, 2, 3}));
    const std::size_t checks = log.count("后台");
    loop.advance(120000);
    loop.run_until_idle();
    // Two more minutes of virtual time add no background-check lines once the run has stopped.
    EXPECT_EQ(log.count("后台"), checks);
}

} // namespace
} // namespace vz
