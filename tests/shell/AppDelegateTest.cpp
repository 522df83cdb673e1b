/*
 * Builds an AppDelegate on headless device doubles and checks its launch and later behaviour. The
 * covered areas are the order of the crash-reporter, process-pool and local-server factories, the
 * process-wide globals it fills, SIGPIPE being ignored, background tasks around each background
 * stay, and orientation forcing. make_delegate passes the fixture's doubles plus three factory
 * callbacks. Each callback appends to m_steps a note of what was already set when it ran, so one
 * vector compare checks the whole launch order. Each make_delegate replaces m_delegate, which the
 * callbacks read to inspect the delegate being launched.
 */
#include "shell/AppDelegate.h"

#include "TempDir.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"
#include "platform/device/AppLifecycle.h"
#include "platform/device/HeadlessAudioSession.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/device/HeadlessDevice.h"
#include "platform/device/HeadlessOrientation.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "shell/DeviceIdentifiers.h"
#include "web/ScriptedProcessPool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

namespace vz {
namespace {

// A delegate on device doubles whose launch steps leave a trace of what was already set when
// the crash reporter, the process pool and the local server were made.
class AppDelegateTest : public ::testing::Test {
protected:
    // m_delegate is assigned only after construction, so the callbacks see this delegate only when
    // they run later, as during did_finish_launching.
    std::shared_ptr<AppDelegate> make_delegate() {
        auto delegate = std::make_shared<AppDelegate>(AppDelegate::Services{
            m_loop,
            m_statistics,
            m_device,
            m_audio_session,
            m_background_tasks,
            m_orientation,
            [this](const std::string& app_id) {
                // The suffix records whether statistics had already started when the crash
                // reporter was made.
                m_steps.push_back("crash reporter " + app_id +
                                  (m_statistics.started() ? " after statistics" : ""));
            },
            [this]() -> std::shared_ptr<web::WebProcessPool> {
                // The session counts as set only when the Playback category, DuckOthers and active
                // are all in place.
                const bool session_set = m_audio_session.category() == AudioCategory::Playback &&
                                         m_audio_session.options() == AudioCategoryOption::DuckOthers &&
                                         m_audio_session.active();
                // Both flags stay false if the pool is requested before the launch options are
                // stored or before the user agent is built.
                const bool launch_kept = m_delegate && m_delegate->launch().has_value();
                const bool ua_set = m_delegate && !m_delegate->globals().userAgent.empty();
                m_steps.push_back(std::string("process pool") + (session_set ? " after session" : "") +
                                  (launch_kept ? " after launch" : "") + (ua_set ? " after ua" : ""));
                return m_pool;
            },
            [this] {
                const bool pool_set = m_delegate && m_delegate->globals().processPool == m_pool;
                const bool uuid_set = m_delegate && !m_delegate->globals().uuid.empty();
                m_steps.push_back(std::string("local server") + (pool_set ? " after pool" : "") +
                                  (uuid_set ? " after uuid" : ""));
                webServer::Options options;
                options.first_port = 0;
                return webServer::init(m_loop, std::move(options));
            },
            "http://127.0.0.1:7080/",
            "0123456789",
            "9876543210",
            AppFolders::current().library,
        });
        m_delegate = delegate;
        return delegate;
    }

    // Declared first, so it is constructed before and destroyed after the other members;
    // make_delegate reads AppFolders::current().library from it.
    test::ScopedAppFolders m_folders;
    ManualLoop m_loop;
    StatisticsClient m_statistics;
    HeadlessDevice m_device;
    HeadlessAudioSession m_audio_session;
    HeadlessBackgroundTasks m_background_tasks;
    HeadlessOrientation m_orientation;
    // The factory returns this pool, and tests compare globals.processPool with it by pointer.
    std::shared_ptr<test::ScriptedProcessPool> m_pool = std::make_shared<test::ScriptedProcessPool>(m_loop);
    std::shared_ptr<AppDelegate> m_delegate;
    std::vector<std::string> m_steps;
};

TEST_F(AppDelegateTest, LaunchSetsTheProcessWideValuesInOrder) {
    // Resetting SIGPIPE to the default first lets the later sigaction check prove that launch
    // switches it to ignore.
    std::signal(SIGPIPE, SIG_DFL);
    m_device.set_model("iPhone12,1");
    m_device.set_system_version("14.2.1");
    auto delegate = make_delegate();
    LogCapture log;
    AppLifecycle lifecycle;
    lifecycle.set_delegate(delegate);
    ASSERT_TRUE(lifecycle.finish_launching({{"url", "magnet:?xt=urn:btih:abc"}}));

    // The server step lacks "after uuid", so the uuid is filled only after the local server is
    // made, while the pool is already in globals by then.
    EXPECT_EQ(m_steps, (std::vector<std::string>{"crash reporter 9876543210 after statistics",
                                                 "process pool after session after launch after ua",
                                                 "local server after pool"}));
    const std::vector<std::string> lines = log.lines();
    std::vector<std::string> launch_lines;
    // Only lines with the four launch prefixes are kept, in order, so other log output cannot
    // break the compare.
    for (const std::string& line : lines) {
        for (const char* prefix : {"deviceModel:", "IsPad:", "ua:", "application:"}) {
            if (line.starts_with(prefix)) {
                launch_lines.push_back(line);
            }
        }
    }
    const AppGlobals& globals = delegate->globals();
    EXPECT_EQ(launch_lines,
              (std::vector<std::string>{"deviceModel:iPhone12,1", "IsPad:0", "ua:" + globals.userAgent,
                                        "application:{url = magnet:?xt=urn:btih:abc}"}));
    struct sigaction pipe_action {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe_action), 0);
    EXPECT_EQ(pipe_action.sa_handler, SIG_IGN);

    EXPECT_EQ(globals.main_host, "http://127.0.0.1:7080/");
    EXPECT_EQ(globals.client_ver_ua, "verezod_ios_3.0");
    EXPECT_EQ(globals.processPool, m_pool);
    // Every page's bridge hears the service's frames only.
    EXPECT_EQ(m_pool->bridge_address(), "http://127.0.0.1:7080/");
    EXPECT_EQ(globals.is_splash, 0);
    EXPECT_EQ(globals.start_time, 0);
    // The uuid is 32 upper-case hex digits; this device double yields an idfa of 32 zeros.
    EXPECT_TRUE(std::regex_match(globals.uuid, std::regex("[0-9A-F]{32}")));
    EXPECT_EQ(globals.idfa, std::string(32, '0'));
    ASSERT_TRUE(delegate->localServer());
    EXPECT_TRUE(delegate->localServer()->started());
    EXPECT_EQ(delegate->launch(), (LaunchOptions{{"url", "magnet:?xt=urn:btih:abc"}}));
    // No background task is held right after launch.
    EXPECT_EQ(delegate->backIden(), kInvalidBackgroundTask);
    EXPECT_TRUE(m_statistics.started());

    // A plain launch keeps no options.
    auto plain = make_delegate();
    ASSERT_TRUE(plain->did_finish_launching({}));
    EXPECT_FALSE(plain->launch().has_value());
}

TEST_F(AppDelegateTest, UserAgentNamesTheDeviceKindAndTheSystemVersion) {
    struct Case {
        DeviceIdiom idiom;
        const char* version;
        const char* expected;
    };
    const std::vector<Case> cases{
        {DeviceIdiom::Phone, "14.2.1",
         "Mozilla/5.0 (iPhone12,1; CPU iPhone OS 14_2_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
         "Gecko) Version/13.0.3 Mobile/15E148 Safari/604.1 verezod_ios_3.0"},
        {DeviceIdiom::Tablet, "13.0",
         "Mozilla/5.0 (iPhone12,1; CPU ipad OS 13_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
         "Gecko) Version/13.0.3 Mobile/15E148 Safari/604.1 verezod_ios_3.0"},
    };
    // The model goes into the agent as given, the OS word follows the idiom, and dots in the
    // version become underscores: 14.2.1 gives 14_2_1, and 13.0 gives 13_0.
    m_device.set_model("iPhone12,1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        m_device.set_idiom(c.idiom);
        m_device.set_system_version(c.version);
        auto delegate = make_delegate();
        ASSERT_TRUE(delegate->did_finish_launching({}));
        EXPECT_EQ(delegate->globals().userAgent, c.expected);
        EXPECT_EQ(delegate->globals().isIpad, c.idiom == DeviceIdiom::Tablet);
    }
}

TEST_F(AppDelegateTest, DeviceIdStringCarriesTheServerTimeOnceKnownAndTheUuidStays) {
    auto delegate = make_delegate();
    ASSERT_TRUE(delegate->did_finish_launching({}));
    AppGlobals& globals = delegate->globals();
    const std::string zeros(32, '0');
    // The format is uuid, start_time, idfa joined by dashes; start_time is 0 until a server time
    // is written.
    EXPECT_EQ(globals.device_id_string(), globals.uuid + "-0-" + zeros);
    globals.start_time = 1767225000;
    EXPECT_EQ(globals.device_id_string(), globals.uuid + "-1767225000-" + zeros);
    // 0x100000005 is 2^32 + 5, so its low 32 bits give 5.
    globals.start_time = 0x100000005LL; // past 2038: only the low 32 bits travel
    EXPECT_EQ(globals.device_id_string(), globals.uuid + "-5-" + zeros);

    // The next launch of the same install keeps the identifier; another install gets its own.
    auto relaunched = make_delegate();
    ASSERT_TRUE(relaunched->did_finish_launching({}));
    // The relaunch reads the identifier kept in the same app folders; a different folder yields a
    // different one.
    EXPECT_EQ(relaunched->globals().uuid, globals.uuid);
    test::TempDir other;
    EXPECT_NE(DeviceIdentifiers::identifier_for_vendor(other.path()), globals.uuid);
}

TEST_F(AppDelegateTest, EachBackgroundStayBeginsAndEndsItsOwnTask) {
    auto delegate = make_delegate();
    AppLifecycle lifecycle;
    lifecycle.set_delegate(delegate);
    ASSERT_TRUE(lifecycle.finish_launching());
    lifecycle.become_active();
    LogCapture log;

    // The double hands out task ids in order, so the first stay gets 1 and the second gets 2.
    for (BackgroundTaskId expected : {1u, 2u}) {
        SCOPED_TRACE(expected);
        lifecycle.enter_background();
        EXPECT_EQ(delegate->backIden(), expected);
        EXPECT_EQ(m_background_tasks.running(), std::vector<BackgroundTaskId>{expected});
        // The local server stops listening in the background and listens again on return.
        EXPECT_FALSE(delegate->localServer()->listening());
        lifecycle.enter_foreground();
        EXPECT_EQ(delegate->backIden(), kInvalidBackgroundTask);
        EXPECT_TRUE(m_background_tasks.running().empty());
        EXPECT_TRUE(delegate->localServer()->listening());
    }
    EXPECT_EQ(m_background_tasks.ended(), (std::vector<BackgroundTaskId>{1, 2}));
    EXPECT_EQ(log.count("begin============="), 2u);
    EXPECT_EQ(log.count("进入前台"), 2u);
    EXPECT_EQ(log.count("end============="), 2u);

    // A task that runs out is ended by its expiry; the return then ends nothing live.
    lifecycle.enter_background();
    // Expiry ends task 3 and clears backIden. The later foreground still logs an end line, making
    // four, but ends no further task.
    m_background_tasks.expire();
    EXPECT_EQ(log.count("将要挂起============="), 1u);
    EXPECT_EQ(delegate->backIden(), kInvalidBackgroundTask);
    lifecycle.enter_foreground();
    EXPECT_EQ(m_background_tasks.ended(), (std::vector<BackgroundTaskId>{1, 2, 3}));
    EXPECT_EQ(log.count("end============="), 4u);
}

TEST_F(AppDelegateTest, ForcedOrientationsSetTheAnswerAskTheSystemByItsVersionAndTurnTheWindow) {
    using Masks = std::vector<OrientationMask>;
    using Values = std::vector<int>;
    struct Case {
        int code;
        // Answers on a phone and on a tablet.
        OrientationMask phone_answer;
        OrientationMask tablet_answer;
        Masks requests;
        Values device_values;
        InterfaceOrientation final_orientation;
    };
    // Code 0 releases: the phone answer is 2, the tablet answer 30 (2+4+8+16, every mask the other
    // codes force), and no geometry request is made. The landscape codes 3 and 4 first request 2
    // and then their own mask on 16.0; on older systems they set device value 1 before 3 or 4.
    const std::vector<Case> cases{
        {0, 2, 30, {}, {}, InterfaceOrientations::Portrait},
        {1, 2, 2, {2}, {1}, InterfaceOrientations::Portrait},
        {2, 4, 4, {4}, {2}, InterfaceOrientations::PortraitUpsideDown},
        {3, 16, 16, {2, 16}, {1, 3}, InterfaceOrientations::LandscapeLeft},
        {4, 8, 8, {2, 8}, {1, 4}, InterfaceOrientations::LandscapeRight},
    };
    for (const char* version : {"9.3", "15.7", "16.0"}) {
        for (const DeviceIdiom idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "system " << version << ", "
                                                << (idiom == DeviceIdiom::Tablet ? "tablet" : "phone") << ", code "
                                                << c.code);
                // Only 16.0 takes the geometry-request path; 9.3 and 15.7 both set device
                // orientation values instead.
                const bool newer = std::string(version) == "16.0";
                m_device.set_system_version(version);
                m_device.set_idiom(idiom);
                // A fresh orientation double and window each round, so requests recorded in
                // earlier rounds do not carry over.
                m_orientation = HeadlessOrientation{};
                UiContext ui(m_loop, Size{390, 844});
                m_orientation.set_window(&ui.window());
                auto delegate = make_delegate();
                ASSERT_TRUE(delegate->did_finish_launching({}));
                auto player = std::make_shared<Screen>(ui, "PlayerVC");
                auto navigation = std::make_shared<NavigationScreen>(ui, "navigationViewController", player);
                ui.window().set_root_screen(navigation);

                delegate->forceOrientationSet(c.code, player.get());
                const OrientationMask answer = idiom == DeviceIdiom::Tablet ? c.tablet_answer : c.phone_answer;
                EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(), answer);
                EXPECT_EQ(m_orientation.supported_orientations(), answer);
                EXPECT_EQ(m_orientation.geometry_requests(), newer ? c.requests : Masks{});
                EXPECT_EQ(m_orientation.device_orientation_sets(), newer ? Values{} : c.device_values);
                // On 16.0, every code except 0 also asks the player and its navigation screen to
                // update their orientations once; releasing asks neither.
                const int updates = newer && c.code != 0 ? 1 : 0;
                EXPECT_EQ(player->orientation_update_requests(), updates);
                EXPECT_EQ(navigation->orientation_update_requests(), updates);
                // Each forceOrientationSet call makes exactly one rotation attempt, on every
                // system version.
                EXPECT_EQ(m_orientation.rotation_attempts(), 1);
                EXPECT_EQ(m_orientation.interface_orientation(), c.final_orientation);
                const Size window = ui.window().bounds().size;
                // The window turns with the interface: it is wider than tall exactly when the
                // final orientation is landscape.
                EXPECT_EQ(window.width > window.height, is_landscape(c.final_orientation));
                ui.window().teardown();
            }
        }
    }
}

TEST_F(AppDelegateTest, ReleasingAfterLandscapeReturnsToTheDefaultAnswerWithoutAsking) {
    m_device.set_system_version("16.0");
    auto delegate = make_delegate();
    ASSERT_TRUE(delegate->did_finish_launching({}));
    // No player is passed here; forcing still records its requests.
    delegate->forceOrientationSet(4, nullptr);
    EXPECT_EQ(m_orientation.interface_orientation(), InterfaceOrientations::LandscapeRight);
    delegate->forceOrientationSet(1, nullptr);
    delegate->forceOrientationSet(1, nullptr);
    // Code 4 adds 2 and then 8; each of the two code-1 calls adds one 2.
    EXPECT_EQ(m_orientation.geometry_requests(), (std::vector<OrientationMask>{2, 8, 2, 2}));
    EXPECT_EQ(m_orientation.interface_orientation(), InterfaceOrientations::Portrait);
    delegate->forceOrientationSet(0, nullptr);
    EXPECT_FALSE(delegate->isForcePortrait());
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(), OrientationMasks::Portrait);
    // Releasing adds no geometry request, yet it still counts as the fourth rotation attempt.
    EXPECT_EQ(m_orientation.geometry_requests().size(), 4u);
    EXPECT_EQ(m_orientation.rotation_attempts(), 4);
}

} // namespace
} // namespace vz
