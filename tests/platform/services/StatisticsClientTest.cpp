/*
 * Checks that StatisticsClient writes nothing before start and afterwards one line per page view
 * and per event, both to its file and to the log. Durations come from the ManualLoop clock: a 1500
 * ms advance gives the page end 1500, and an event ended without a tick gives 0. Event parameters
 * are written as JSON.
 */
#include "platform/services/StatisticsClient.h"

#include "base/Log.h"
#include "base/ManualLoop.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(StatisticsClient, WritesPageViewsAndEventsAfterStart) {
    test::TempDir dir;
    ManualLoop loop;
    StatisticsClient stats(loop);
    stats.beginLogPageView("ignored before start");
    stats.start("5f3a9c0d21", dir.file("stats.log"));
    LogCapture capture;
    stats.beginLogPageView("down_page");
    loop.advance(1500);
    stats.endLogPageView("down_page");
    stats.event("download", {{"文件大小", "100,40,60"}});
    stats.beginEvent("play");
    stats.endEvent("play");
    const std::string text = test::read_file(dir.file("stats.log"));
    EXPECT_EQ(text, "stat page_begin \"down_page\"\n"
                    "stat page_end \"down_page\" 1500\n"
                    "stat event \"download\" {\"文件大小\":\"100,40,60\"}\n"
                    "stat event_begin \"play\"\n"
                    "stat event_end \"play\" 0\n");
    EXPECT_TRUE(capture.contains("stat page_end \"down_page\" 1500"));
}

} // namespace
} // namespace vz
