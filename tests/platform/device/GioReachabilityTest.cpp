/*
 * Runs a GioReachability over a fake network monitor and a manual loop, and checks that one change
 * signal updates both the shell-wide status callback and a per-host watch. After each change on
 * the fake, GLib's pending work is drained and then the loop is run until idle, so both sides'
 * queued reports arrive before the checks. A table of steps covers a metered network, the host
 * alone going away, no network, an unchanged repeat and a return to an unmetered network. The end
 * shows that a dropped watch stops querying its host while status reports carry on.
 */
#include "platform/device/GioReachability.h"

#include "base/ManualLoop.h"
#include "device/FakeNetworkMonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vz {
namespace {

// Short names for the bits a watch reports. A step's expected flags are ORed from them: a
// reachable host on a metered network reports Reachable | IsWWAN.
constexpr std::uint32_t kReachable = ReachabilityFlags::Reachable;
constexpr std::uint32_t kCellular = ReachabilityFlags::IsWWAN;

// One monitor answers both the shell's status and a host's flags, from the same change.
TEST(GioReachabilityTest, EachNetworkChangeAnswersTheShellAndTheHostWatch) {
    test::FakeNetworkMonitor fake;
    fake.set_reachable("example.test", true);
    ManualLoop loop;
    GioReachability reachability(loop, fake.monitor());
    // Nothing has been asked before start_monitoring, so the status reads unknown.
    EXPECT_EQ(reachability.status(), kReachabilityUnknown);

    std::vector<int> statuses;
    std::vector<std::uint32_t> flags;
    reachability.set_change_callback([&](int status) { statuses.push_back(status); });
    auto watch =
        reachability.watch("example.test", [&](std::uint32_t reported) { flags.push_back(reported); });
    ASSERT_NE(watch, nullptr);
    reachability.start_monitoring();
    test::drain_glib();
    loop.run_until_idle();
    // The first report comes from start_monitoring itself: the host is reachable and the fake is
    // unmetered, so the status is WiFi and the watch gets Reachable alone.
    EXPECT_EQ(statuses, std::vector<int>{kReachableViaWiFi});
    EXPECT_EQ(flags, std::vector<std::uint32_t>{kReachable});

    struct Step {
        const char* name;
        bool available;
        bool metered;
        bool host_reachable;
        std::vector<int> status_reports;
        std::uint32_t flags;
    };
    // An empty status_reports list means the shell status did not change. For example, the host
    // going away keeps the status at WWAN, so only the watch flags move, to kCellular.
    const std::vector<Step> steps{
        {"metered", true, true, true, {kReachableViaWWAN}, kReachable | kCellular},
        {"the host alone goes away", true, true, false, {}, kCellular},
        {"no network", false, false, false, {kNotReachable}, 0},
        {"nothing changed", false, false, false, {}, 0},
        {"back on an unmetered network", true, false, true, {kReachableViaWiFi}, kReachable},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        statuses.clear();
        flags.clear();
        fake.set_available(step.available);
        fake.set_metered(step.metered);
        fake.set_reachable("example.test", step.host_reachable);
        fake.emit_changed();
        test::drain_glib();
        loop.run_until_idle();
        EXPECT_EQ(statuses, step.status_reports);
        // The watch reports after every change, whether its flags changed or not.
        EXPECT_EQ(flags, std::vector<std::uint32_t>{step.flags});
        // The third field of reachability_status is false in every step. For the "no network"
        // step, {false, false, false} must match the kNotReachable that status() holds.
        EXPECT_EQ(reachability.status(), reachability_status({step.available, step.metered, false}));
    }

    // A watch that is gone is asked nothing more; the shell's status goes on.
    const int checks = fake.checks("example.test");
    // Only the watch handle is released; the reachability object and its change callback stay in
    // place.
    watch.reset();
    statuses.clear();
    // Metered alone turns the status from WiFi to WWAN, so exactly one status report is expected.
    fake.set_metered(true);
    fake.emit_changed();
    test::drain_glib();
    loop.run_until_idle();
    // checks counts how often the fake was asked about the host. An unchanged count proves the
    // released watch is no longer queried.
    EXPECT_EQ(fake.checks("example.test"), checks);
    EXPECT_EQ(statuses, std::vector<int>{kReachableViaWWAN});
}

} // namespace
} // namespace vz
