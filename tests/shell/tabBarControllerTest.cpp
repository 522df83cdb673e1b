/*
 * Tests the shell's tab bar controller against a fixture with a simulated network monitor, web
 * views, HTTP service, window and UI loop. Each test launches the app, drives events, calls
 * settle() to let queued work run, then checks the results. Per-page load counts are taken before
 * and after an event, so each difference is the number of reloads that event caused. Log lines,
 * overlays and frames show what the controller showed and reported: reloads when the network
 * returns, the start time from the time request, the retry cover, and forwarding between tabs.
 */
#include "ShellFixture.h"

#include "base/Log.h"
#include "downloads/tools.h"
#include "platform/ui/Button.h"
#include "platform/ui/Overlay.h"
#include "shell/SecondViewController.h"

#include <limits>

namespace vz {
namespace {

// Adds snapshot helpers to the shell fixture; tests compare two snapshots rather than absolute
// counts.
class tabBarControllerTest : public test::ShellFixture {
protected:
    // Loads of each page's home, in page order: main page, download page, my page.
    std::vector<std::size_t> loads() {
        // The order is fixed because tests index the result as page 0, 1 and 2 and compare the two
        // vectors page by page.
        return {main_web().loads().size(), web_of(shell().download_page().downWeb()).loads().size(),
                my_web().loads().size()};
    }

    // The overlays on the shell's view, bottom to top, that are not hiding.
    std::vector<std::string> overlays() {
        std::vector<std::string> shown;
        for (const Overlay* overlay : Overlay::overlays_on(shell().view())) {
            // Anything that is not a spinner is listed as a toast with its text, so an expected
            // list checks both the kind and the message.
            shown.push_back(overlay->mode() == OverlayMode::Spinner ? "spinner" : "toast " + overlay->text());
        }
        return shown;
    }
};

TEST_F(tabBarControllerTest, TheReturningNetworkReloadsThePagesOnlyWhileTheHomePageIsMissing) {
    constexpr int kHome = 100; // not a status: the main page's home page finishes loading
    // The steps in then run in order after launch; reloads is the expected increase for each page
    // and also the expected number of reload log lines.
    struct Case {
        const char* name;
        int first_status;
        std::vector<int> then;
        std::size_t reloads;
    };
    // Example: "back twice after one loss" launches unreachable; its first WiFi step passes
    // through WWAN, which already counts as back and reloads once; the second step finds the
    // network already up, so the total stays 1.
    const std::vector<Case> cases{
        {"online at launch", kReachableViaWiFi, {}, 0},
        {"unknown at launch", kReachabilityUnknown, {}, 0},
        {"back before the home page", kNotReachable, {kReachableViaWiFi}, 1},
        {"back after the home page", kNotReachable, {kHome, kReachableViaWWAN}, 0},
        {"unknown counts as back", kNotReachable, {kReachabilityUnknown}, 1},
        {"twice lost and back", kReachableViaWWAN, {kNotReachable, kReachableViaWWAN, kNotReachable, kReachableViaWiFi}, 2},
        {"back twice after one loss", kNotReachable, {kReachableViaWiFi, kReachableViaWiFi}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh app; otherwise loads and the remembered no-network flag would
        // carry over from the last case.
        m_app.reset();
        // The capture starts before launch so that reachable reports made during launch are
        // counted for the login kit check below.
        LogCapture log;
        launch({}, c.first_status);
        const std::vector<std::size_t> at_launch = loads();
        for (const int step : c.then) {
            if (step == kHome) {
                finish_main_home();
                ASSERT_TRUE(main_page().home_loaded());
                continue;
            }
            // The headless monitor reports only changes: go through another status first.
            m_app->reachability.set_status(step == kReachableViaWiFi ? kReachableViaWWAN : kReachableViaWiFi);
            m_app->reachability.set_status(step);
            settle();
        }
        const std::vector<std::size_t> now = loads();
        for (std::size_t page = 0; page < now.size(); ++page) {
            // Unsigned subtraction is fine here because a page's load count only grows.
            EXPECT_EQ(now[page] - at_launch[page], c.reloads) << "page " << page;
        }
        EXPECT_EQ(log.count("重新加载页面"), c.reloads);
        // The shell remembers whether the last report was a loss; that flag decides whether the
        // next reachable report reloads.
        EXPECT_EQ(shell().prev_no_network(), m_app->reachability.status() == kNotReachable);
        // Every reachable report starts the login kit's set-up until one has completed.
        EXPECT_EQ(m_app->login_kit.keys().size(), log.count("网络正常："));
    }
}

TEST_F(tabBarControllerTest, OnlyASuccessfulReplySetsTheStartTime) {
    struct Case {
        const char* name;
        long status; // 0: the request fails
        std::string body;
        bool sets;
        // The default matches the data in most bodies, so only the earliest-time case needs to set
        // it.
        std::int64_t server_time{1797185000};
    };
    constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
    const std::vector<Case> cases{
        {"success", 200, R"({"code":1,"data":1797185000,"msg":"ok"})", true},
        {"earliest time there is", 200, R"({"code":1,"data":-9223372036854775808})", true, kEarliest},
        {"code 0", 200, R"({"code":0,"data":1797185000})", false},
        {"no code", 200, R"({"data":1797185000})", false},
        {"not JSON", 200, "1797185000", false},
        {"HTTP 502", 502, R"({"code":1,"data":1797185000})", false},
        {"no connection", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset();
        launch();
        // Taken right after launch: launch must already have sent the time request, which the fake
        // service holds until it is answered below.
        const auto asked = m_service.fetches("client/get_time");
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back()->request.method, http::Method::Get);
        EXPECT_EQ(asked.back()->request.url, std::string(test::kHost) + "client/get_time");
        EXPECT_TRUE(asked.back()->request.body.empty());
        // Started after launch so only the logs from handling the reply are counted.
        LogCapture log;
        ASSERT_TRUE(c.status == 0 ? m_service.fail("client/get_time")
                                  : m_service.answer("client/get_time", c.status, c.body));
        settle();
        // The expected start time is the server time minus the launch system time from the UI
        // loop, e.g. 1797185000 minus since_boot.
        const auto since_boot = static_cast<std::int64_t>(tools::getLaunchSystemTime(m_ui.loop));
        // A time that would wrap below the earliest one stays at the earliest.
        const std::int64_t expected = c.server_time == kEarliest ? kEarliest : c.server_time - since_boot;
        EXPECT_EQ(globals().start_time, c.sets ? expected : 0);
        // Only a transport failure or an HTTP error logs the error line; a 200 with a bad body is
        // rejected without it.
        EXPECT_EQ(log.contains("err:::"), c.status == 0 || c.status == 502);
        // A reply that is accepted writes two gettime_ lines; a rejected one writes none.
        EXPECT_EQ(log.count("gettime_:"), c.sets ? 2u : 0u);
    }
}

TEST_F(tabBarControllerTest, RetryBringsTheButtonBackAndLeavesNoSpinnerBehind) {
    launch();
    close_splash();
    settle();
    View& error_view = *shell().error_warpper();
    EXPECT_TRUE(error_view.hidden());
    // The retry view covers the pages and the tab bar.
    EXPECT_EQ(error_view.frame(), shell().view().frame());
    EXPECT_EQ(shell().view().subviews().back().get(), &error_view);
    // The button is centred across a 390-wide screen (195 minus half its 100 width), with its top
    // at half the 844 height.
    EXPECT_EQ(shell().retry_btn()->frame(), (Rect{195 - 50, 844.0 / 2, 100, 25}));
    EXPECT_EQ(shell().retry_btn()->current_title(), "重试");

    // A load stopped by a policy decision is no failure.
    main_web().fail_provisional_load(web::kWebErrorFrameLoadInterrupted);
    EXPECT_TRUE(error_view.hidden());
    EXPECT_FALSE(main_page().first_load_failed());

    // A real connection error, unlike the interrupted load above, shows the cover with its button.
    main_web().fail_provisional_load(-1004, "Could not connect to server");
    EXPECT_FALSE(error_view.hidden());
    EXPECT_FALSE(shell().retry_btn()->hidden());
    EXPECT_TRUE(main_page().first_load_failed());

    // Retry with a toast showing: the toast's own timer hides the toast, not the spinner.
    const std::vector<std::size_t> before = loads();
    shell().retry_btn()->send_actions(ControlEvent::TouchUpInside);
    // The toast is added after the spinner, so it sits above it in the expected bottom-to-top
    // order.
    shell().toast("添加下载成功！");
    EXPECT_TRUE(shell().retry_btn()->hidden());
    EXPECT_FALSE(error_view.hidden());
    EXPECT_EQ(overlays(), (std::vector<std::string>{"spinner", "toast 添加下载成功！"}));
    const std::vector<std::size_t> after = loads();
    for (std::size_t page = 0; page < after.size(); ++page) {
        // A retry reloads every page, not only the main page that failed.
        EXPECT_EQ(after[page], before[page] + 1) << "page " << page;
    }
    // Advancing by the toast's duration must remove only the toast; the spinner stays until the
    // load ends.
    m_ui.advance(Overlay::kToastMs);
    EXPECT_EQ(overlays(), std::vector<std::string>{"spinner"});

    // The reload fails after it started: the spinner goes and the button comes back.
    settle();
    main_web().fail_load(-1001, "timed out");
    EXPECT_TRUE(overlays().empty());
    EXPECT_FALSE(shell().retry_btn()->hidden());
    EXPECT_FALSE(error_view.hidden());

    // Another retry that succeeds hides the view and its spinner.
    shell().retry_btn()->send_actions(ControlEvent::TouchUpInside);
    EXPECT_EQ(overlays(), std::vector<std::string>{"spinner"});
    finish_main_home();
    EXPECT_TRUE(error_view.hidden());
    EXPECT_TRUE(overlays().empty());
    // After the hide animation each overlay must also be gone from the view tree, not just hidden.
    m_ui.advance(Overlay::kAnimationMs);
    for (const auto& layer : shell().view().subviews()) {
        EXPECT_EQ(dynamic_cast<Overlay*>(layer.get()), nullptr);
    }
}

TEST_F(tabBarControllerTest, TheRetryViewFollowsTheWindowAndTakesEveryTap) {
    launch();
    close_splash();
    main_web().fail_provisional_load(-1004, "Could not connect to server");
    settle();
    ASSERT_TRUE(shell().error_view_shown());
    // Landscape, large, small and back to the original portrait size; the cover and button must
    // follow each one.
    const std::vector<Size> sizes{{844, 390}, {1280, 900}, {320, 480}, {390, 844}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        m_ui.window().set_size(size);
        settle();
        EXPECT_EQ(shell().error_warpper()->frame(), (Rect{0, 0, size.width, size.height}));
        // Example: at 844x390 the button is at {372, 195, 100, 25}.
        EXPECT_EQ(shell().retry_btn()->frame(), (Rect{size.width / 2 - 50, size.height / 2, 100, 25}));
        // A tap on the tab bar's far end lands on the cover, not on a tab.
        m_ui.tap({size.width - 10, size.height - 10});
        EXPECT_EQ(shell().selected_index(), 0u);
        // The button still answers where it is drawn.
        const std::vector<std::size_t> before = loads();
        // The button's centre is converted to window coordinates so the tap hits where the button
        // is drawn.
        m_ui.tap(shell().retry_btn()->convert_point_to(shell().retry_btn()->bounds().center(), nullptr));
        EXPECT_EQ(loads()[0], before[0] + 1);
        settle();
        // Failing the reload brings the button back for the next size; the assertion stops the
        // loop if it does not.
        main_web().fail_load(-1001, "timed out");
        settle();
        ASSERT_FALSE(shell().retry_btn()->hidden());
    }
}

TEST_F(tabBarControllerTest, ForwardsByTabIndexAndReloadsAfterASuccessfulPushedPage) {
    launch();
    close_splash();
    shell().set_selected_index(2);
    shell().update_parse_history("[1]");
    shell().update_config("{\"a\":1}");
    EXPECT_EQ(shell().selected_index(), 2u);
    EXPECT_EQ(my_page().config_str(), "{\"a\":1}");

    // Opening the download list switches to tab 1; opening a magnet link switches to tab 0 and
    // hands the URL to the main page.
    shell().open_down_list("done");
    EXPECT_EQ(shell().selected_index(), 1u);
    shell().home_open_magnet("magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056");
    EXPECT_EQ(shell().selected_index(), 0u);
    EXPECT_EQ(main_page().prepare_url(), "magnet:?xt=urn:btih:c9e15763f722f23e98a29decdfae341b98d53056");

    struct Case {
        const char* name;
        const char* closing_url;
        std::size_t reloads;
    };
    // A close through login_success reloads every page once; a close through close_web reloads
    // none.
    for (const Case& c : {Case{"closed with success", "http://127.0.0.1:9/login_success", 1},
                          Case{"closed without", "http://127.0.0.1:9/close_web", 0}}) {
        SCOPED_TRACE(c.name);
        shell().go_web_with_url("http://127.0.0.1:9/login");
        finish_transition();
        webViewController* page = pushed();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->url(), "http://127.0.0.1:9/login");
        // The pushed page reports its result back to the shell, which decides whether to reload.
        EXPECT_EQ(page->delegate().lock().get(), static_cast<webDelegate*>(&shell()));
        const std::vector<std::size_t> before = loads();
        LogCapture log;
        // The pushed page cancels these navigations itself and closes, and the shell logs the
        // closing URL.
        EXPECT_EQ(web_of(page->mainWeb()).click(c.closing_url), web::NavigationPolicy::Cancel);
        finish_transition();
        EXPECT_EQ(pushed(), nullptr);
        EXPECT_TRUE(log.contains(std::string("onResult:") + c.closing_url));
        const std::vector<std::size_t> after = loads();
        for (std::size_t index = 0; index < after.size(); ++index) {
            EXPECT_EQ(after[index] - before[index], c.reloads) << "page " << index;
        }
    }

    EXPECT_FALSE(shell().should_autorotate());
    EXPECT_EQ(shell().supported_interface_orientations(), 2u);
    EXPECT_EQ(shell().preferred_interface_orientation_for_presentation(), 1);
    EXPECT_EQ(shell().preferred_status_bar_style(), StatusBarStyle::LightContent);
    globals().isIpad = true;
    // The flag is read at each call, so setting it after launch changes the supported
    // orientations.
    EXPECT_EQ(shell().supported_interface_orientations(), 30u);
}

} // namespace
} // namespace vz
