#include "shell/NetworkMonitor.h"

#include "base/ManualLoop.h"
#include "device/FakeNetworkMonitor.h"
#include "platform/device/GioReachability.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vz {
namespace {

constexpr std::uint32_t kReachable = ReachabilityFlags::Reachable;
constexpr std::uint32_t kCellular = ReachabilityFlags::IsWWAN;

TEST(NetworkMonitorTest, NetworkKindFollowsTheReachableAndCellularFlags) {
    struct Case {
        std::uint32_t flags;
        std::uint64_t network;
    };
    const std::vector<Case> cases{
        {0, 0},
        {kCellular, 0},                     // cellular without reachable is not reachable
        {~kReachable, 0},                   // every other flag set
        {kReachable, 1},
        {kReachable | 0x4 | 0x20, 1},       // unrelated flags change nothing
        {kReachable | kCellular, 2},
        {0xFFFFFFFFu, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(NetworkMonitor::networkFromFlags(c.flags), c.network);
    }
}

// Hands the monitor's callback to the test, which reports any flags it likes.
class ScriptedReachability : public Reachability {
public:
    struct Target : ReachabilityTarget {
        explicit Target(ScriptedReachability& owner) : owner(owner) {}
        ~Target() override { owner.callback = nullptr; }
        ScriptedReachability& owner;
    };

    std::unique_ptr<ReachabilityTarget> watch(const std::string& host, Callback given) override {
        hosts.push_back(host);
        callback = std::move(given);
        return std::make_unique<Target>(*this);
    }
    void report(std::uint32_t flags) {
        ASSERT_TRUE(callback);
        callback(flags);
    }

    Callback callback;
    std::vector<std::string> hosts;
};

TEST(NetworkMonitorTest, ReportsChangedFlagsAfterTheFirstReport) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> reports;
        std::vector<std::uint64_t> notified;
        std::uint64_t current;
    };
    const std::vector<Case> cases{
        {"the first report only sets the state, whatever its flags", {kReachable | kCellular}, {}, 2},
        {"same flags again say nothing", {kReachable, kReachable}, {}, 1},
        {"wifi to cellular", {kReachable, kReachable | kCellular}, {2}, 2},
        {"an unrelated flag reports the same kind again",
         {kReachable, kReachable | kCellular, kReachable | kCellular | 0x4},
         {2, 2},
         2},
        {"lost and back", {kReachable, 0, kReachable}, {0, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReachability reachability;
        NetworkMonitor monitor(reachability);
        std::vector<std::uint64_t> notified;
        monitor.networkChangedBlock = [&](std::uint64_t network) { notified.push_back(network); };
        monitor.start();
        ASSERT_EQ(reachability.hosts, std::vector<std::string>{NetworkMonitor::kHost});
        for (std::uint32_t flags : c.reports) {
            reachability.report(flags);
        }
        EXPECT_EQ(notified, c.notified);
        EXPECT_EQ(monitor.currentNetowrk(), c.current);
        EXPECT_EQ(monitor.lastFlags(), c.reports.back());
        EXPECT_FALSE(monitor.firstTime());
    }
}

// The GIO adapter on a fake GNetworkMonitor.
struct GioStage {
    test::FakeNetworkMonitor fake;
    ManualLoop loop;
    GioReachability reachability{loop, fake.monitor()};
    std::vector<std::uint64_t> notified;

    std::unique_ptr<NetworkMonitor> make_monitor(const std::string& host = "example.test") {
        auto monitor = std::make_unique<NetworkMonitor>(reachability, host);
        monitor->networkChangedBlock = [this](std::uint64_t network) { notified.push_back(network); };
        return monitor;
    }
};

TEST(NetworkMonitorTest, FollowsTheGioMonitorThroughNetworkChanges) {
    GioStage s;
    s.fake.set_reachable("example.test", true);
    auto monitor = s.make_monitor();
    monitor->start();
    test::drain_glib();
    EXPECT_EQ(s.fake.checks("example.test"), 1);
    EXPECT_FALSE(monitor->firstTime());
    EXPECT_EQ(monitor->currentNetowrk(), 1u);
    EXPECT_EQ(monitor->lastFlags(), kReachable);
    EXPECT_TRUE(s.notified.empty());

    s.fake.set_metered(true);
    s.fake.emit_changed();
    test::drain_glib();
    EXPECT_EQ(monitor->lastFlags(), kReachable | kCellular);

    s.fake.set_reachable("example.test", false);
    s.fake.emit_changed();
    test::drain_glib();
    // Metered but unreachable keeps only the cellular flag, which is "not reachable".
    EXPECT_EQ(monitor->lastFlags(), kCellular);

    s.fake.emit_changed(); // nothing changed
    test::drain_glib();
    EXPECT_EQ(s.notified, (std::vector<std::uint64_t>{2, 0}));
}

TEST(NetworkMonitorTest, ASecondStartReplacesTheFirstWatch) {
    GioStage s;
    s.fake.set_reachable("example.test", true);
    auto monitor = s.make_monitor();
    monitor->start();
    monitor->start();
    test::drain_glib();
    // The first watch's check was dropped with it; one report makes the first result.
    EXPECT_FALSE(monitor->firstTime());
    s.fake.set_metered(true);
    s.fake.emit_changed();
    test::drain_glib();
    // One watch asks once per change and reports once.
    EXPECT_EQ(s.notified, std::vector<std::uint64_t>{2});
    EXPECT_EQ(s.fake.checks("example.test"), 3);
}

TEST(NetworkMonitorTest, NoReportReachesAStoppedOrDestroyedMonitor) {
    struct Case {
        const char* name;
        bool destroy;
    };
    for (const Case& c : {Case{"stopped", false}, Case{"destroyed", true}}) {
        SCOPED_TRACE(c.name);
        GioStage s;
        s.fake.set_reachable("example.test", true);
        auto monitor = s.make_monitor();
        monitor->start();
        test::drain_glib();
        s.fake.set_metered(true);
        s.fake.emit_changed(); // a check is now on its way
        if (c.destroy) {
            monitor.reset();
        } else {
            monitor->stop();
        }
        test::drain_glib();
        s.fake.emit_changed();
        test::drain_glib();
        EXPECT_TRUE(s.notified.empty());
        if (monitor) {
            EXPECT_EQ(monitor->lastFlags(), kReachable);
        }
    }
}

} // namespace
} // namespace vz
