/*
 * Checks the device services in their headless and desktop forms: version comparison, the system
 * volume slider, the photo album, URL openers, reachability monitors, background tasks, app
 * lifecycle order and motion updates. Asynchronous answers run only when the test drives a
 * ManualLoop or a UiTestBed, so each test can check that nothing arrives before the loop runs and
 * that the expected result arrives after. Most tests run a table of cases under SCOPED_TRACE so a
 * failure names its case.
 */
#include "TempDir.h"
#include "base/ManualLoop.h"
#include "UiTestBed.h"
#include "platform/device/AppLifecycle.h"
#include "platform/device/FolderPhotoAlbum.h"
#include "platform/device/GioReachability.h"
#include "platform/device/GioUrlOpener.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/device/HeadlessDevice.h"
#include "platform/device/HeadlessDeviceMotion.h"
#include "platform/device/HeadlessReachabilityMonitor.h"
#include "platform/device/HeadlessSystemVolume.h"
#include "platform/device/HeadlessUrlOpener.h"
#include "platform/device/SystemDevice.h"
#include "platform/device/SystemVolumeView.h"
#include "platform/ui/Slider.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vz {
namespace {

TEST(DeviceTest, SystemVersionComparesByNumber) {
    struct Case {
        const char* version;
        bool at_least_16;
    };
    HeadlessDevice device;
    // Versions are compared as numbers: "9.3" is below 16 although "9" sorts after "1" as text;
    // "6.1.0-13-amd64" counts as major version 6; the empty string is not at least 16.
    for (const auto& c : std::vector<Case>{{"16.0", true},
                                           {"17.4.1", true},
                                           {"15.7", false},
                                           {"9.3", false},
                                           {"6.1.0-13-amd64", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.version);
        device.set_system_version(c.version);
        EXPECT_EQ(device.system_version_at_least(16, 0), c.at_least_16);
    }
    // The desktop SystemDevice reports the Phone idiom and a non-empty model.
    SystemDevice real;
    EXPECT_EQ(real.idiom(), DeviceIdiom::Phone);
    EXPECT_FALSE(real.model().empty());
}

TEST(VolumeViewTest, TheSliderFoundByItsClassNameDrivesTheSystemVolume) {
    HeadlessSystemVolume volume(0.25f);
    auto view = std::make_shared<SystemVolumeView>(volume, Rect{0, 0, 200, 34});
    // A null result means no descendant has that class name or the one found is not a Slider.
    auto* slider = dynamic_cast<Slider*>(view->find_by_class_name("MPVolumeSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 0.25f);
    EXPECT_EQ(slider->maximum_value(), 1.0f);

    // Setting the value alone changes nothing; the touch-up-inside actions apply it.
    slider->set_value(0.6f);
    EXPECT_EQ(volume.value(), 0.25f);
    slider->send_actions(64);
    EXPECT_EQ(volume.value(), 0.6f);

    volume.change_externally(0.1f);
    EXPECT_EQ(slider->value(), 0.1f);
    view.reset();
    volume.change_externally(0.2f); // the view is gone; nothing breaks
}

TEST(PhotoAlbumTest, SavesImagesOnlyWithPermission) {
    test::TempDir dir;
    test::UiTestBed bed;
    auto image = bed.ui.resources().image("ico");
    ASSERT_TRUE(image);
    struct Case {
        PhotoAuthorization answer;
        bool saves;
    };
    for (const auto& c :
         std::vector<Case>{{PhotoAuthorization::Authorized, true}, {PhotoAuthorization::Denied, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Each case gets its own folder, so numbering starts at IMG_0001 in both.
        std::string folder = dir.file(c.saves ? "yes/Pictures" : "no/Pictures");
        FolderPhotoAlbum album(bed.loop, folder, c.answer);
        EXPECT_FALSE(album.save_image(*image)) << "nothing is saved before the user answers";
        std::optional<PhotoAuthorization> answer;
        album.request_authorization([&](PhotoAuthorization a) { answer = a; });
        EXPECT_FALSE(answer) << "the answer comes later";
        // The authorization answer is posted to the loop; settling delivers it.
        bed.settle();
        EXPECT_EQ(answer, c.answer);
        auto first = album.save_image(*image);
        auto second = album.save_image(*image);
        EXPECT_EQ(first.has_value(), c.saves);
        if (c.saves) {
            // Each save takes the next number, and the file holds exactly the image's bytes.
            EXPECT_EQ(*first, folder + "/IMG_0001.png");
            EXPECT_EQ(*second, folder + "/IMG_0002.png");
            EXPECT_EQ(test::read_file(*first), image->bytes());
        }
    }
}

TEST(UrlOpenerTest, OpensOnlyDeclaredAndInstalledSchemes) {
    HeadlessUrlOpener opener;
    // "bogus" is marked installed yet fails, and "alipay" and "mqqapi" were never marked
    // installed, so all three fail; "weixin" is installed and opens, and the uppercase HTTPS URL
    // opens without being marked.
    opener.set_installed("weixin", true);
    opener.set_installed("bogus", true);
    struct Case {
        const char* url;
        bool opens;
    };
    for (const auto& c : std::vector<Case>{{"weixin://wap/pay?x=1", true},
                                           {"alipay://platformapi/startapp", false},
                                           {"mqqapi://forward", false},
                                           {"HTTPS://example.invalid/", true},
                                           {"bogus://x", false},
                                           {"no scheme at all", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener.can_open(c.url), c.opens);
        std::optional<bool> done;
        // The callback has run by the time open returns, since done is checked without running any
        // loop.
        opener.open(c.url, [&](bool ok) { done = ok; });
        EXPECT_EQ(done, c.opens);
    }
    // Only the two successful opens, weixin and HTTPS, are recorded.
    EXPECT_EQ(opener.opened().size(), 2u);
}

TEST(UrlOpenerTest, TheDesktopOpenerNeverOpensUndeclaredSchemes) {
    GioUrlOpener opener;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "no scheme"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(opener.can_open(url));
        std::optional<bool> done;
        opener.open(url, [&](bool ok) { done = ok; });
        // The refusal is reported through the callback before open returns, not left unanswered.
        EXPECT_EQ(done, false);
    }
}

TEST(ReachabilityTest, TheFirstReportComesSoonAfterTheStartThenOnlyChanges) {
    ManualLoop loop;
    std::vector<int> reports;
    HeadlessReachabilityMonitor headless(loop, kNotReachable);
    headless.set_change_callback([&](int status) { reports.push_back(status); });
    // Status changes before monitoring starts report nothing.
    headless.set_status(kReachableViaWWAN);
    loop.run_until_idle();
    EXPECT_TRUE(reports.empty());
    headless.start_monitoring();
    // Starting does not report inline; the first report comes from the loop.
    EXPECT_TRUE(reports.empty());
    loop.run_until_idle();
    // Repeating the current status adds no report, so kReachableViaWWAN appears only once.
    headless.set_status(kReachableViaWWAN);
    headless.set_status(kNotReachable);
    headless.set_status(kReachabilityUnknown);
    loop.run_until_idle();
    EXPECT_EQ(reports, (std::vector<int>{kReachableViaWWAN, kNotReachable, kReachabilityUnknown}));

    // The desktop monitor reports what GIO knows of this machine, once, after the start.
    std::vector<int> desktop_reports;
    {
        GioReachability desktop(loop);
        desktop.set_change_callback([&](int status) { desktop_reports.push_back(status); });
        desktop.start_monitoring();
        loop.run_until_idle();
        ASSERT_EQ(desktop_reports.size(), 1u);
        EXPECT_EQ(desktop_reports.front(), desktop.status());
        EXPECT_GE(desktop.status(), kNotReachable);
    }
    // A report still on its way when the monitor goes finds no callback.
    {
        GioReachability desktop(loop);
        desktop.set_change_callback([&](int status) { desktop_reports.push_back(status); });
        desktop.start_monitoring();
    }
    loop.run_until_idle();
    EXPECT_EQ(desktop_reports.size(), 1u);
}

TEST(BackgroundTasksTest, ExpiryRunsHandlersThatEndTheirTasks) {
    HeadlessBackgroundTasks tasks;
    BackgroundTaskId first = kInvalidBackgroundTask;
    // first is declared before begin so the handler captures the variable by reference and sees
    // the id begin returned; capturing by value would capture kInvalidBackgroundTask.
    first = tasks.begin([&] { tasks.end(first); });
    BackgroundTaskId second = tasks.begin(nullptr);
    EXPECT_NE(first, kInvalidBackgroundTask);
    EXPECT_NE(first, second);
    // Expiry runs first's handler, which ends first; second has no handler and keeps running.
    tasks.expire();
    EXPECT_EQ(tasks.running(), std::vector<BackgroundTaskId>{second});
    // Ending the invalid id or an already ended task adds nothing to ended().
    tasks.end(kInvalidBackgroundTask);
    tasks.end(second);
    tasks.end(second);
    EXPECT_EQ(tasks.ended(), (std::vector<BackgroundTaskId>{first, second}));
    tasks.set_grants(false);
    // With grants off, begin hands out the invalid id.
    EXPECT_EQ(tasks.begin(nullptr), kInvalidBackgroundTask);
}

// Records each delegate callback as text so a case can compare the whole order; a launch records
// its "url" option or "-".
class LifecycleJournal : public AppLifecycleDelegate {
public:
    std::vector<std::string> events;
    bool did_finish_launching(const LaunchOptions& options) override {
        events.push_back("launch " + (options.contains("url") ? options.at("url") : std::string("-")));
        return true;
    }
    void did_become_active() override { events.push_back("active"); }
    void will_resign_active() override { events.push_back("resign"); }
    void did_enter_background() override { events.push_back("background"); }
    void will_enter_foreground() override { events.push_back("foreground"); }
    bool open_url(const std::string& url, const LaunchOptions&) override {
        events.push_back("open " + url);
        return true;
    }
};

TEST(AppLifecycleTest, EventsArriveInThePlatformOrder) {
    struct Case {
        const char* name;
        std::function<void(AppLifecycle&)> drive;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases{
        {"launch and activate",
         [](AppLifecycle& a) {
             // The second become_active adds nothing: activation is reported once.
             a.finish_launching({{"url", "magnet:?xt=urn:btih:abc"}});
             a.become_active();
             a.become_active();
         },
         {"launch magnet:?xt=urn:btih:abc", "active"}},
        {"to the background and back",
         [](AppLifecycle& a) {
             a.finish_launching();
             a.become_active();
             // Going to the background from active yields resign then background; coming back
             // yields foreground then active.
             a.enter_background();
             a.become_active();
         },
         {"launch -", "active", "resign", "background", "foreground", "active"}},
        {"an opened URL", [](AppLifecycle& a) { EXPECT_TRUE(a.open_url("magnet:x")); }, {"open magnet:x"}},
        {"nothing before launch",
         [](AppLifecycle& a) {
             // Before finish_launching, none of these calls reach the delegate.
             a.become_active();
             a.enter_background();
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh journal and lifecycle per case keep events from carrying over between cases.
        auto journal = std::make_shared<LifecycleJournal>();
        AppLifecycle lifecycle;
        lifecycle.set_delegate(journal);
        c.drive(lifecycle);
        EXPECT_EQ(journal->events, c.expected);
    }
}

TEST(DeviceMotionTest, SamplesArriveAtTheIntervalAndFromOtherThreadsOnTheMainLoop) {
    test::UiTestBed bed;
    HeadlessDeviceMotion motion(bed.loop);
    motion.set_update_interval(1.0);
    std::vector<double> seen;
    std::vector<bool> on_main;
    motion.start_updates([&](const MotionSample& sample) {
        seen.push_back(sample.gravity.x);
        on_main.push_back(bed.loop.is_main_thread());
    });
    // Ticks that pass with no gravity reading deliver no sample.
    bed.advance(1000); // no reading yet
    motion.set_gravity(Gravity{0.9, 0, 0});
    // With gravity set, 2000 ms of loop time yields two samples, matching an interval of 1.0
    // counted in seconds.
    bed.advance(2000);
    EXPECT_EQ(seen, (std::vector<double>{0.9, 0.9}));

    // Inline on the main loop: no waiting on itself.
    EXPECT_TRUE(motion.inject({-0.8, 0, 0}));
    // From another thread: the sample runs on the main loop while the thread waits.
    bool taken = false;
    std::thread worker([&] { taken = motion.inject({0.5, 0, 0}); });
    // The worker's inject waits for the main loop, so the loop must be pumped here before join;
    // joining first would leave the worker waiting on a loop that never runs.
    EXPECT_TRUE(bed.loop.pump_until([&] { return seen.size() == 4; }));
    worker.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(seen, (std::vector<double>{0.9, 0.9, -0.8, 0.5}));
    EXPECT_EQ(on_main, std::vector<bool>(4, true));

    motion.stop_updates();
    bed.advance(5000);
    // After stop_updates no timer samples arrive over 5000 ms and inject is refused.
    EXPECT_FALSE(motion.inject({0.1, 0, 0}));
    EXPECT_EQ(seen.size(), 4u);

    // Built with false as the second argument, start_updates leaves it inactive.
    HeadlessDeviceMotion missing(bed.loop, false);
    missing.start_updates([&](const MotionSample&) { seen.push_back(0); });
    EXPECT_FALSE(missing.active());
}

} // namespace
} // namespace vz
