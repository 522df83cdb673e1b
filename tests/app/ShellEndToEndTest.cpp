#include "AppTestBed.h"
#include "StandInService.h"
#include "TempDir.h"
#include "base/AppFolders.h"
#include "base/GLibLoop.h"
#include "base/Log.h"
#include "downloads/FFileTool.h"
#include "downloads/tools.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/media/MediaImage.h"
#include "platform/services/StandInLoginKit.h"
#include "platform/services/StandInLoginPage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "player/PlayerVC.h"
#include "shell/AppDelegate.h"
#include "shell/FirstViewController.h"
#include "shell/SecondViewController.h"
#include "shell/myPageViewController.h"
#include "shell/splashViewController.h"
#include "shell/tabBarController.h"
#include "shell/webViewController.h"
#include "web/GLibPump.h"
#include "web/ProbingDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vz {
namespace {

using namespace std::chrono_literals;

// A one-second splash wait, so the countdown ends quickly in every test that does not supply its
// own splash reply.
service::ServiceSite::Options quick_splash() {
    service::ServiceSite::Options options;
    options.client.splash_wait_sec = 1;
    return options;
}

// The app on the real web engine against the stand-in service, splash page and all.
class ShellEndToEndTest : public ::testing::Test {
protected:
    // The last argument 0 keeps an SDL_AUDIODRIVER that is already set; otherwise the dummy driver
    // lets the looping audio player open on a machine without sound.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    // The pool keeps its data under the test's library folder; if it cannot be made, the test
    // stops with the pool's own message.
    void SetUp() override {
        auto pool = web::WebKitGtkProcessPool::create(m_loop, m_folders.folders().library);
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        m_pool = std::move(*pool);
    }

    void launch(LoginKit* login_kit = nullptr, LaunchOptions launch_options = {}) {
        launch(m_service.base_url(), login_kit, std::move(launch_options));
    }
    // Each bed gets the shared loop, UI, HTTP client and pool, so whatever the pool stores
    // survives a relaunch.
    void launch(const std::string& main_host, LoginKit* login_kit = nullptr,
                LaunchOptions launch_options = {}) {
        test::AppTestBed::Options options{m_loop,
                                          m_ui,
                                          m_http,
                                          main_host,
                                          [this] { return m_pool; },
                                          [](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                                              // A file that SDL cannot open gives a null player
                                              // rather than a failure.
                                              auto player = SdlLoopingAudioPlayer::open(path);
                                              return player ? std::move(*player) : nullptr;
                                          }};
        options.launch_options = std::move(launch_options);
        options.login_kit = login_kit;
        m_bed = std::make_unique<test::AppTestBed>(std::move(options));
    }

    // The tests read false as the condition never holding before the pump gives up.
    bool pump_until(const std::function<bool()>& condition) {
        return test::pump_glib_until(m_loop, condition);
    }

    tabBarController& shell() { return m_bed->shell(); }
    NavigationScreen& root() { return *shell().navigation_screen(); }
    webViewController* pushed() { return dynamic_cast<webViewController*>(root().top_screen()); }
    // Both signs must agree: the globals flag is back to 0 and no splash controller is left on top
    // of the stack.
    bool splash_closed() {
        return m_bed->delegate().globals().is_splash == 0 &&
               dynamic_cast<splashViewController*>(root().top_screen()) == nullptr;
    }
    // True only once all three tab pages report their home page loaded.
    bool pages_loaded() {
        return shell().main_page().home_loaded() && shell().download_page().home_loaded() &&
               shell().my_page().home_loaded();
    }
    // Probes on a page's web view, kept while the page lives.
    std::shared_ptr<test::ProbingDelegate> probe_on(web::WebView& view, Screen& page) {
        // The cast gives null when the page is not a WebViewDelegate; the probe is attached with
        // the page as the delegate it sits beside.
        auto delegate = std::dynamic_pointer_cast<web::WebViewDelegate>(page.shared_from_this());
        return test::ProbingDelegate::attach(view, delegate);
    }
    // Asks until the page's answer is the expected one.
    bool shows(test::ProbingDelegate& probe, web::WebView& view, const std::string& expression,
               const std::string& expected) {
        // Evaluates the expression again on each pump until its string result equals the expected
        // one.
        return pump_until([&] { return probe.probe(m_loop, view, expression) == expected; });
    }

    // Reads the web store until its cookies, as sorted "name=value domain" texts, are the
    // expected ones; false, with what it last read, when the deadline passes first.
    ::testing::AssertionResult store_holds(const std::vector<std::string>& expected) {
        // pending stays true while a cookie read is in flight, so at most one runs at a time; done
        // marks that seen holds a finished read.
        struct Reading {
            bool pending{false};
            bool done{false};
            std::vector<std::string> seen;
        };
        // Shared with the store's completion, which may come after a deadline has passed.
        auto reading = std::make_shared<Reading>();
        // On each pump with no read in flight, the last finished read is checked first, and a new
        // read starts only when it does not match; success therefore needs a completed read that
        // matches exactly.
        const bool held = pump_until([&] {
            if (!reading->pending) {
                if (reading->done && reading->seen == expected) {
                    return true;
                }
                reading->pending = true;
                // The callback holds the shared Reading, not a reference, because it may run after
                // store_holds has returned.
                m_pool->cookie_store().get_all_cookies([reading](std::vector<web::HttpCookie> cookies) {
                    reading->seen.clear();
                    for (const web::HttpCookie& cookie : cookies) {
                        reading->seen.push_back(cookie.name + "=" + cookie.value + " " + cookie.domain);
                    }
                    // Sorting makes the result independent of the store's order, so expected lists
                    // must be given in sorted order too.
                    std::sort(reading->seen.begin(), reading->seen.end());
                    reading->pending = false;
                    reading->done = true;
                });
            }
            return false;
        });
        if (held) {
            return ::testing::AssertionSuccess();
        }
        // Reports the last finished read, which is empty if no read ever completed.
        return ::testing::AssertionFailure() << "the store holds " << ::testing::PrintToString(reading->seen);
    }

    // Declared in dependency order: the loop comes before the UI, service and HTTP client that
    // take it, and the bed comes last; destruction runs in reverse, so the bed is gone before the
    // pool and the loop.
    test::ScopedAppFolders m_folders;
    GLibLoop m_loop;
    UiContext m_ui{m_loop, Size{390, 844}};
    test::StandInService m_service{quick_splash()};
    http::CurlHttpClient m_http{m_loop};
    std::shared_ptr<web::WebKitGtkProcessPool> m_pool;
    std::unique_ptr<test::AppTestBed> m_bed;
};

// With the picture held, the splash must still close on its countdown, keep the image it started
// with, and leave the stack with the tab shell alone.
TEST_F(ShellEndToEndTest, ASlowSplashPictureHoldsNothingUp) {
    // The service answers the picture only once the splash has closed.
    m_service.media().set_fault("/media/splash.png", service::Fault::hold());
    launch();
    auto* splash = dynamic_cast<splashViewController*>(root().top_screen());
    ASSERT_NE(splash, nullptr);
    // Shared ownership keeps the splash controller inspectable after it leaves the stack; the hold
    // is dropped once the checks are done.
    auto page = std::static_pointer_cast<splashViewController>(splash->shared_from_this());
    // The image before any picture can arrive, possibly none; the later checks show that it never
    // changed.
    const auto first_picture = page->launch()->image();

    ASSERT_TRUE(pump_until([&] { return splash_closed(); }));
    // The picture was still on its way when the countdown ended: it never showed.
    EXPECT_EQ(page->launch()->image().has_value(), first_picture.has_value());
    if (first_picture) {
        EXPECT_EQ(page->launch()->image()->bytes(), first_picture->bytes());
    }
    page.reset();
    EXPECT_TRUE(pump_until([&] { return pages_loaded(); }));
    EXPECT_EQ(root().stack().size(), 1u);
    // Lets the held request finish so nothing stays parked in the service when the fixture ends.
    m_service.media().release_held();
}

TEST_F(ShellEndToEndTest, APictureBombNeverReachesTheSplash) {
    // 67 bytes of PNG whose header declares 30000 x 30000 pixels: 3.6 GB once decoded.
    std::string bomb = MediaImage{1, 1, {0, 0, 0, 255}}.png().value();
    // Writes 30000 big-endian into the IHDR width and height fields, which start at bytes 16 and
    // 20: after the 8-byte signature, the chunk's 4-byte length and its 4-byte type.
    for (int byte = 0; byte < 4; ++byte) {
        bomb[16 + byte] = static_cast<char>(30000u >> (24 - 8 * byte));
        bomb[20 + byte] = static_cast<char>(30000u >> (24 - 8 * byte));
    }
    test::TempDir media;
    test::write_file(media.file("bomb.png"), bomb);
    m_service.media().add_file("splash.png", media.file("bomb.png"));
    // Long enough for the picture to come whatever the machine's load; the test closes it.
    m_service.site().client_api().set_canned_reply(
        "/client/splash",
        std::make_pair(200, R"({"code":1,"msg":"","data":{"pic":")" + m_service.url("media/splash.png") +
                                R"(","url":"","wait_sec":60}})"));
    LogCapture log;
    launch();
    auto* splash = dynamic_cast<splashViewController*>(root().top_screen());
    ASSERT_NE(splash, nullptr);
    auto page = std::static_pointer_cast<splashViewController>(splash->shared_from_this());
    const auto first_picture = page->launch()->image();

    // The log line shows the picture was turned away on its declared size; the checks below show
    // the splash kept its first image.
    ASSERT_TRUE(pump_until([&] { return log.contains("splash picture: picture of 30000x30000 pixels"); }));
    EXPECT_EQ(page->launch()->image().has_value(), first_picture.has_value());
    if (first_picture) {
        EXPECT_EQ(page->launch()->image()->bytes(), first_picture->bytes());
    }
    // The reply's 60-second wait would keep the splash open, so the test skips it.
    page->onSkip();
    ASSERT_TRUE(pump_until([&] { return splash_closed(); }));
}

TEST_F(ShellEndToEndTest, HomeButtonsHandOverTheirOwnRecords) {
    launch();
    ASSERT_TRUE(pump_until([&] { return splash_closed() && pages_loaded(); }));
    FirstViewController& main_page = shell().main_page();
    web::WebView& home = *main_page.mainWeb();

    // The file in parts lands whole in the documents folder.
    home.evaluate_script("document.querySelector('.file_parts .download').click()");
    // The path is built from the documents folder that is current at run time; the file counts as
    // done once its size on disk reaches the service's size, and then its bytes are compared
    // whole.
    const std::string path = AppFolders::current().documents + "/分段视频.mp4";
    const std::int64_t size = m_service.media().size("sample.mp4").value_or(-1);
    ASSERT_GT(size, 0);
    ASSERT_TRUE(pump_until([&] { return FFileTool::fileSize(path) == size; }));
    EXPECT_EQ(test::read_file(path), m_service.media().read("sample.mp4", 0, size).value_or(""));

    // A stream with its play session, then a plain file, which has none.
    struct Case {
        const char* button;
        bool has_session;
        const char* cookie;
    };
    // Each case taps a button, waits for a player to be on top and checks its session and cookie,
    // then pops back and waits for a stack of one before the next case.
    for (const Case& c : {Case{".file_stream .play", true, "vz_demo=stream"},
                          Case{".file_file .play", false, "vz_demo=file"}}) {
        SCOPED_TRACE(c.button);
        home.evaluate_script(std::string("document.querySelector('") + c.button + "').click()");
        ASSERT_TRUE(pump_until([&] { return dynamic_cast<PlayerVC*>(root().top_screen()) != nullptr; }));
        const PlayerModel& model = dynamic_cast<PlayerVC*>(root().top_screen())->viewModel()->model();
        EXPECT_EQ(model.play_session.empty(), !c.has_session);
        EXPECT_EQ(model.cookie, c.cookie);
        root().pop_to_root(false);
        ASSERT_TRUE(pump_until([&] { return root().stack().size() == 1; }));
    }

    // An address that hides another host behind escapes does not load in the main page.
    const std::string port = std::to_string(m_service.server().port());
    // The escaped slash before '@' makes the first host part parse as user info, so the host
    // actually named is localhost; the app must push a page for it and leave the main web view at
    // the base URL.
    const std::string crafted = "http://127.0.0.1:" + port + "%2F@localhost:" + port + "/login_tip";
    home.load(crafted);
    ASSERT_TRUE(pump_until([&] { return pushed() != nullptr; }));
    EXPECT_EQ(home.url(), m_service.base_url());
}

TEST_F(ShellEndToEndTest, SignsInOnTheWebInThePushedPage) {
    launch();
    ASSERT_TRUE(pump_until([&] { return splash_closed() && pages_loaded(); }));
    myPageViewController& my_page = shell().my_page();
    auto my_probe = probe_on(*my_page.mainWeb(), my_page);
    ASSERT_TRUE(
        shows(*my_probe, *my_page.mainWeb(), "document.getElementById('user').textContent", "未登录"));

    my_page.mainWeb()->evaluate_script("document.getElementById('login').click()");
    ASSERT_TRUE(pump_until([&] { return pushed() != nullptr; }));
    webViewController& login = *pushed();
    EXPECT_EQ(login.url(), m_service.url("login"));
    auto login_probe = probe_on(*login.mainWeb(), login);
    const std::string device_id = m_bed->delegate().globals().device_id_string();
    // The login form must carry the app's device id in its field d before it is submitted.
    ASSERT_TRUE(shows(*login_probe, *login.mainWeb(), "document.getElementById('d').value", device_id));

    login.mainWeb()->evaluate_script("document.getElementById('phone').value = '13800000000';"
                                     "document.getElementById('password').value = 'secret';"
                                     "document.getElementById('submit').click()");
    // "login_success" closes the page with success, and the pages reload signed in.
    ASSERT_TRUE(pump_until([&] { return pushed() == nullptr; }));
    const std::string user = "u" + tools::stringMD5("13800000000").substr(0, 15);
    EXPECT_TRUE(shows(*my_probe, *my_page.mainWeb(), "document.getElementById('user').textContent", user));
}

TEST_F(ShellEndToEndTest, RetryLoadsThePagesOnceTheServiceIsBack) {
    // The port and host are read before the server stops, so the app is launched at the dead
    // address and the server comes back on the same port.
    const std::uint16_t port = m_service.server().port();
    const std::string main_host = m_service.base_url();
    m_service.server().stop();
    launch(main_host);
    ASSERT_TRUE(
        pump_until([&] { return !shell().error_warpper()->hidden() && !shell().retry_btn()->hidden(); }));
    ASSERT_TRUE(m_service.server().start(port));

    // Tapping retry must reload the main page, hide the error view and leave no overlay on the
    // shell.
    shell().retry_btn()->send_actions(ControlEvent::TouchUpInside);
    ASSERT_TRUE(pump_until([&] { return shell().main_page().home_loaded(); }));
    EXPECT_TRUE(shell().error_warpper()->hidden());
    EXPECT_EQ(Overlay::top_overlay(shell().view()), nullptr);
    EXPECT_TRUE(pump_until([&] { return pages_loaded(); }))
        << "download page " << shell().download_page().home_loaded() << ", my page "
        << shell().my_page().home_loaded();
}

TEST_F(ShellEndToEndTest, OneClickSignInShowsTheUserUntilSignOut) {
    StandInLoginKit kit(m_ui, m_http, m_service.url("carrier/token"));
    launch(&kit);
    ASSERT_TRUE(pump_until([&] { return splash_closed() && pages_loaded(); }));
    // One-click sign-in is offered only after the globals flag is set, which may come after the
    // pages load.
    ASSERT_TRUE(pump_until([&] { return m_bed->delegate().globals().support_onekey_login; }));
    // The main page's update check at load sent the form the service expects.
    const auto update_checks = m_service.requests("/client/check_update");
    ASSERT_EQ(update_checks.size(), 1u);
    EXPECT_EQ(update_checks[0].method, "POST");
    EXPECT_EQ(update_checks[0].form, (std::map<std::string, std::string>{{"type", "ios"}, {"ver", "3.0"}}));

    myPageViewController& my_page = shell().my_page();
    auto my_probe = probe_on(*my_page.mainWeb(), my_page);
    const std::string user_text = "document.getElementById('user').textContent";
    ASSERT_TRUE(shows(*my_probe, *my_page.mainWeb(), user_text, "未登录"));
    my_page.mainWeb()->evaluate_script("document.getElementById('login').click()");
    // Waits for the kit's page and its button; once tapped, the page goes away as the exchange
    // completes.
    ASSERT_TRUE(pump_until([&] { return kit.page() != nullptr && kit.page()->login_button() != nullptr; }));
    kit.page()->login_button()->send_actions(ControlEvent::TouchUpInside);
    ASSERT_TRUE(pump_until([&] { return kit.page() == nullptr; }));

    const auto exchanges = m_service.requests("/client/onekey_login");
    ASSERT_EQ(exchanges.size(), 1u);
    // The expected user is derived from the token the app actually sent, the same way as a phone
    // sign-in.
    const std::string token = exchanges[0].form.at("token");
    EXPECT_EQ(exchanges[0].form.at("d"), m_bed->delegate().globals().device_id_string());
    const std::string user = "u" + tools::stringMD5(token).substr(0, 15);
    EXPECT_TRUE(shows(*my_probe, *my_page.mainWeb(), user_text, user));
    EXPECT_EQ(pushed(), nullptr);

    // A new launch finds the cookie in the shared store.
    my_probe.reset();
    // The probe is dropped before the bed; the pool, and the cookie in it, carry over to the next
    // launch.
    m_bed.reset();
    launch(&kit);
    ASSERT_TRUE(pump_until([&] { return splash_closed() && pages_loaded(); }));
    myPageViewController& again = shell().my_page();
    auto again_probe = probe_on(*again.mainWeb(), again);
    EXPECT_TRUE(shows(*again_probe, *again.mainWeb(), user_text, user));

    // Signing out deletes it, and the pages reload signed out.
    again.mainWeb()->evaluate_script("document.getElementById('logout').click()");
    EXPECT_TRUE(shows(*again_probe, *again.mainWeb(), user_text, "未登录"));
}

TEST_F(ShellEndToEndTest, SignInCookiesOfOtherSitesGoAtReplacementAndSignOutAfterARestart) {
    // The pages' own cookies, which neither sign-in nor sign-out may touch.
    for (const web::HttpCookie& cookie :
         {web::HttpCookie{"user_id", "site", "a.example", "/", std::nullopt, false, false},
          web::HttpCookie{"other", "x", "other.example", "/", std::nullopt, false, false}}) {
        bool stored = false;
        m_pool->cookie_store().set_cookie(cookie, [&stored] { stored = true; });
        ASSERT_TRUE(pump_until([&] { return stored; }));
    }
    // Each call replaces the bed with a fresh app on the same pool and waits until the splash has
    // closed and the pages have loaded.
    const auto relaunch = [this] {
        m_bed.reset();
        launch();
        return pump_until([&] { return splash_closed() && pages_loaded(); });
    };

    ASSERT_TRUE(relaunch());
    shell().set_user_id_cookie("user_id=first", "other.example", 3600, true);
    // The new user_id sits beside the site's cookie of the same name on another domain.
    ASSERT_TRUE(store_holds({"other=x other.example", "user_id=first other.example", "user_id=site a.example"}));
    // The next sign-in names a domain of its own.
    ASSERT_TRUE(relaunch());
    shell().set_user_id_cookie("user_id=second", ".third.example", 3600, true);
    // The sign-in cookie from the earlier launch is gone even across a restart, while the pages'
    // own cookies stay.
    ASSERT_TRUE(store_holds({"other=x other.example", "user_id=second .third.example", "user_id=site a.example"}));

    ASSERT_TRUE(relaunch());
    int completions = 0;
    // The completion is counted so the test can show it runs exactly once.
    shell().del_user_id_cookie([&completions] { ++completions; });
    ASSERT_TRUE(pump_until([&] { return completions > 0; }));
    EXPECT_TRUE(store_holds({"other=x other.example", "user_id=site a.example"}));
    EXPECT_EQ(completions, 1);
}

TEST_F(ShellEndToEndTest, AnOpenedLinkArrivesInTheHomePageAsItWasSent) {
    // The quotes, backslash, U+2028 and markup must all reach the page's field verbatim, not cut
    // off or run as script.
    const std::string link =
        "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056&dn=\"a\\b\"\u2028</script><b>x";
    struct Case {
        const char* name;
        bool at_launch;
    };
    for (const Case& c : {Case{"opened while running", false}, Case{"opened at launch", true}}) {
        SCOPED_TRACE(c.name);
        m_bed.reset();
        // The link comes in either as a launch option or through open_url once the app is running;
        // both must end up in the same field.
        launch(nullptr, c.at_launch ? LaunchOptions{{"url", link}} : LaunchOptions{});
        ASSERT_TRUE(pump_until([&] { return splash_closed() && pages_loaded(); }));
        FirstViewController& main_page = shell().main_page();
        if (!c.at_launch) {
            EXPECT_TRUE(m_bed->lifecycle.open_url(link));
        }
        auto probe = probe_on(*main_page.mainWeb(), main_page);
        EXPECT_TRUE(shows(*probe, *main_page.mainWeb(), "document.getElementById('magnet').value", link));
    }
}

} // namespace
} // namespace vz
