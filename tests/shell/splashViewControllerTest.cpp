/*
 * Tests drive splashViewController through ShellFixture, where launch pushes the splash page. The
 * page posts a request to client/splash, counts down on its skip button once a second, closes when
 * the count runs out, may fetch a picture while counting, and may open a link when the picture is
 * tapped. m_service answers or fails pending fetches on the test's command. m_now follows
 * simulated time since launch, so cases step to absolute moments. globals().is_splash reads 1
 * while the page is up and 0 once it closes.
 */
#include "ShellFixture.h"

#include "base/Log.h"
#include "platform/media/MediaImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/UiContext.h"

#include <optional>

namespace vz {
namespace {

// Each case resets m_app and m_now before launching again, so every case starts from the launch
// moment.
class splashViewControllerTest : public test::ShellFixture {
protected:
    // The splash page that the launch pushed, kept alive past its close.
    std::shared_ptr<splashViewController> launch_with_splash() {
        launch();
        auto* page = splash();
        EXPECT_NE(page, nullptr);
        return page ? std::static_pointer_cast<splashViewController>(page->shared_from_this()) : nullptr;
    }

    // Moves on to ms after the launch; a time already past changes nothing.
    void advance_to(std::int64_t ms) {
        // Time only moves forward. For example, advance_to(1000) after m_now == 1500 does nothing,
        // so a case never rewinds the clock.
        if (ms > m_now) {
            m_ui.advance(ms - m_now);
            m_now = ms;
        }
    }

    std::int64_t m_now{0};
};

// Checks the button title at 1 s and 2 s and the exact close time. A failed or unusable reply
// keeps the default countdown: the title shows 3 at 1 s and 2 at 2 s, and the page closes at 4000
// ms. A reply of wait_sec 6 at 1.5 s comes after the first tick, so the title shows 5 at 2 s and
// the page closes at 7000 ms. A count of zero or one that cannot be read shows -1 at 1 s and
// closes then.
TEST_F(splashViewControllerTest, CountsDownAndClosesWhenTheServiceSays) {
    struct Case {
        const char* name;
        std::int64_t reply_at_ms;
        long status; // 0: the request fails
        std::string body;
        std::string title_at_1s;
        std::optional<std::string> title_at_2s;
        std::int64_t closes_at_ms;
    };
    const std::vector<Case> cases{
        {"no network", 0, 0, "", "跳过3", "跳过2", 4000},
        {"wait_sec 6 at 1.5 s", 1500, 200, R"({"code":1,"data":{"wait_sec":6}})", "跳过3", "跳过5", 7000},
        {"code 0", 0, 200, R"({"code":0,"data":{"wait_sec":9}})", "跳过3", "跳过2", 4000},
        {"no code", 0, 200, R"({"data":{"wait_sec":9}})", "跳过3", "跳过2", 4000},
        {"not JSON", 0, 200, "<html>busy</html>", "跳过3", "跳过2", 4000},
        {"HTTP 500", 0, 500, R"({"code":1,"data":{"wait_sec":9}})", "跳过3", "跳过2", 4000},
        {"no wait_sec", 0, 200, R"({"code":1,"data":{"url":""}})", "跳过-1", std::nullopt, 1000},
        {"wait_sec 0", 0, 200, R"({"code":1,"data":{"wait_sec":0}})", "跳过-1", std::nullopt, 1000},
        {"data no object", 0, 200, R"({"code":1,"data":"x"})", "跳过-1", std::nullopt, 1000},
        {"texts for numbers", 0, 200, R"({"code":"1","data":{"wait_sec":"3"}})", "跳过2", "跳过1", 3000},
        // What the service may send that no count can be: below zero the countdown ends at the
        // next tick as for zero, above an hour it counts down from an hour.
        {"wait_sec INT64_MIN", 0, 200, R"({"code":1,"data":{"wait_sec":-9223372036854775808}})", "跳过-1",
         std::nullopt, 1000},
        {"wait_sec -1", 0, 200, R"({"code":1,"data":{"wait_sec":-1}})", "跳过-1", std::nullopt, 1000},
        {"wait_sec INT64_MAX", 0, 200, R"({"code":1,"data":{"wait_sec":9223372036854775807}})", "跳过3599",
         "跳过3598", 3600 * 1000},
        {"wait_sec 1e300", 0, 200, R"({"code":1,"data":{"wait_sec":1e300}})", "跳过-1", std::nullopt, 1000},
        {"wait_sec abc", 0, 200, R"({"code":1,"data":{"wait_sec":"abc"}})", "跳过-1", std::nullopt, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset();
        m_now = 0;
        const auto page = launch_with_splash();
        ASSERT_TRUE(page);
        EXPECT_EQ(globals().is_splash, 1);
        // The button keeps its first title until the first tick.
        EXPECT_EQ(page->skipButton()->current_title(), "跳过");
        const auto asked = m_service.fetches("client/splash");
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back()->request.method, http::Method::Post);
        EXPECT_EQ(asked.back()->request.body, "type=ios&ver=3.0");
        // The request is a form POST with a 10-second timeout, sent at launch before any tick.
        EXPECT_EQ(asked.back()->request.timeout, std::chrono::seconds(10));

        advance_to(c.reply_at_ms);
        // A status of 0 in the table selects a failed transfer instead of an HTTP reply.
        const bool answered = c.status == 0 ? m_service.fail("client/splash")
                                            : m_service.answer("client/splash", c.status, c.body);
        ASSERT_TRUE(answered);
        settle();

        advance_to(1000);
        EXPECT_EQ(page->skipButton()->current_title(), c.title_at_1s);
        if (c.title_at_2s) {
            advance_to(2000);
            EXPECT_EQ(page->skipButton()->current_title(), *c.title_at_2s);
        }
        // For the cases that close after the current moment, the page must still be up one
        // millisecond before the close and gone at it; for the 1000 ms cases that moment has
        // already passed.
        if (c.closes_at_ms > m_now) {
            advance_to(c.closes_at_ms - 1);
            EXPECT_EQ(globals().is_splash, 1);
            advance_to(c.closes_at_ms);
        }
        EXPECT_EQ(globals().is_splash, 0);
        EXPECT_FALSE(page->timer_running());
        finish_transition();
        // The closed splash has left the stack, leaving only the root.
        EXPECT_EQ(root().stack().size(), 1u);
    }
}

// A picture 1 pixel high that declares the given size in its header; its rows are missing.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
    std::string png = MediaImage{1, 1, {0, 0, 0, 255}}.png().value();
    for (int byte = 0; byte < 4; ++byte) {
        png[16 + byte] = static_cast<char>(width >> (24 - 8 * byte));
        png[20 + byte] = static_cast<char>(height >> (24 - 8 * byte));
    }
    return png;
}

// The reply sets wait_sec 2, so the page closes at 2000 ms whatever the picture does. The large
// case covers 390 x 844 points at 3 pixels a point, that is 1170 x 2532 pixels: the scale
// max(1170/1500, 2532/3000) = 0.844 turns 1500 x 3000 into 1266 x 2532.
TEST_F(splashViewControllerTest, ThePictureComesWhileTheCountdownGoesOn) {
    const Image small = *m_ui.ui.resources().image("scan_circle");
    // Larger than the page's pixels (390 x 844 points at 3 pixels a point): it comes scaled down
    // to the smallest size that still covers them.
    const MediaImage large_pixels{1500, 3000, std::vector<std::uint8_t>(1500u * 3000u * 4u, 200)};
    const std::string large = large_pixels.png().value();
    struct Case {
        const char* name;
        std::int64_t picture_at_ms;
        std::string bytes;
        std::optional<Size> shown;
        const char* log;
    };
    const std::vector<Case> cases{
        {"in time", 1500, small.bytes(), small.size(), nullptr},
        {"larger than the page", 1500, large, Size{1266, 2532}, nullptr},
        {"no image", 1500, "<html>not found</html>", std::nullopt, "splash picture: no picture"},
        // A tiny file that would take 30000 x 30000 x 4 bytes to decode.
        {"a picture bomb", 1500, png_declaring(30000, 30000), std::nullopt,
         "splash picture: picture of 30000x30000 pixels"},
        {"more bytes than a picture has", 1500, small.bytes() + std::string(9 * 1024 * 1024, '\0'),
         std::nullopt, "splash picture: picture of more than"},
        // The page closes at 2 s: the fetch is cancelled and its bytes go nowhere.
        {"after the close", 2500, small.bytes(), std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset();
        m_now = 0;
        const auto page = launch_with_splash();
        ASSERT_TRUE(page);
        const std::string first_picture = page->launch()->image()->bytes();
        // Counted before the reply, since earlier launches in this loop may already have fetched
        // the picture.
        const std::size_t earlier_fetches = m_service.fetches("media/splash.png").size();
        ASSERT_TRUE(m_service.answer(
            "client/splash", 200,
            R"({"code":1,"data":{"pic":"http://127.0.0.1:9/media/splash.png","url":"","wait_sec":2}})"));
        settle();
        const auto fetches = m_service.fetches("media/splash.png");
        ASSERT_EQ(fetches.size(), earlier_fetches + 1);
        EXPECT_EQ(fetches.back()->request.timeout, std::chrono::seconds(10));

        // The slow picture holds nothing up.
        advance_to(1000);
        // The countdown shows 1 at 1 s while the picture is still outstanding, so its fetch does
        // not hold the count back.
        EXPECT_EQ(page->skipButton()->current_title(), "跳过1");
        advance_to(c.picture_at_ms);
        LogCapture log;
        const bool waiting = m_service.answer("media/splash.png", 200, c.bytes);
        // answer reports whether a fetch was still waiting: true only for pictures that come
        // before the 2000 ms close.
        EXPECT_EQ(waiting, c.picture_at_ms < 2000);
        if (c.shown) {
            // Decoded on a worker, the picture reaches the page on a later turn of the loop.
            ASSERT_TRUE(
                m_ui.loop.pump_until([&] { return page->launch()->image()->bytes() != first_picture; }));
            EXPECT_EQ(page->launch()->image()->size(), *c.shown);
        } else if (c.log) {
            // Rejected pictures leave only a log line, and the page keeps the picture it launched
            // with.
            ASSERT_TRUE(m_ui.loop.pump_until([&] { return log.contains(c.log); }));
            EXPECT_EQ(page->launch()->image()->bytes(), first_picture);
        } else {
            settle();
            EXPECT_EQ(page->launch()->image()->bytes(), first_picture);
        }
        advance_to(2000);
        EXPECT_EQ(globals().is_splash, 0);
        if (c.picture_at_ms >= 2000) {
            EXPECT_TRUE(fetches.back()->cancelled);
        }
        finish_transition();
    }
}

// A tap in the picture logs the click. A non-empty url stops the timer, closes the splash and
// pushes a web page with no delegate that loads that url; an empty or missing url leaves the
// countdown running and the splash on top.
TEST_F(splashViewControllerTest, ATapOnThePictureOpensTheJumpLinkOverTheShell) {
    struct Case {
        const char* name;
        const char* data;
        bool opens;
    };
    const std::vector<Case> cases{
        {"jump link", R"({"url":"http://127.0.0.1:9/xy","wait_sec":5})", true},
        {"empty link", R"({"url":"","wait_sec":5})", false},
        {"no link", R"({"wait_sec":5})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset();
        const auto page = launch_with_splash();
        ASSERT_TRUE(page);
        finish_transition();
        ASSERT_TRUE(m_service.answer("client/splash", 200, std::string(R"({"code":1,"data":)") + c.data + "}"));
        settle();
        LogCapture log;
        // The middle of the picture, away from the skip button.
        m_ui.tap({195, 500});
        EXPECT_TRUE(log.contains("splash click"));
        if (!c.opens) {
            EXPECT_TRUE(page->timer_running());
            EXPECT_EQ(globals().is_splash, 1);
            EXPECT_EQ(splash(), page.get());
            continue;
        }
        EXPECT_TRUE(log.contains("url:http://127.0.0.1:9/xy"));
        EXPECT_FALSE(page->timer_running());
        EXPECT_EQ(globals().is_splash, 0);
        finish_transition();
        ASSERT_EQ(root().stack().size(), 2u);
        ASSERT_NE(pushed(), nullptr);
        EXPECT_EQ(pushed()->url(), "http://127.0.0.1:9/xy");
        EXPECT_TRUE(pushed()->delegate().expired());
        EXPECT_EQ(web_of(pushed()->mainWeb()).loads(), std::vector<std::string>{"http://127.0.0.1:9/xy"});
    }
}

// The skip button's action closes the page and clears the first-launch flag, so hiding and showing
// the root again pushes no second splash and sends no second request.
TEST_F(splashViewControllerTest, TheSkipButtonClosesItAndItNeverShowsTwice) {
    const auto page = launch_with_splash();
    ASSERT_TRUE(page);
    finish_transition();
    page->skipButton()->send_actions(ControlEvent::TouchUpInside);
    EXPECT_EQ(globals().is_splash, 0);
    finish_transition();
    EXPECT_EQ(root().stack().size(), 1u);
    EXPECT_FALSE(root().is_first_launch());

    // The root disappears under a full-screen presentation and appears again: no splash.
    auto cover = std::make_shared<Screen>(m_ui.ui, "cover");
    root().present(cover, false);
    settle();
    cover->dismiss(false);
    settle();
    EXPECT_EQ(root().stack().size(), 1u);
    EXPECT_EQ(m_service.fetches("client/splash").size(), 1u);
}

// home_indicator_auto_hidden follows the preference of whatever screen is on top of the root's
// stack.
TEST_F(splashViewControllerTest, TheTopScreenDecidesWhetherTheHomeIndicatorHides) {
    struct HidingScreen : Screen {
        using Screen::Screen;
        [[nodiscard]] bool prefers_home_indicator_auto_hidden() const override { return true; }
    };
    launch();
    close_splash();
    EXPECT_FALSE(root().home_indicator_auto_hidden());
    root().push(std::make_shared<HidingScreen>(m_ui.ui, "player"), false);
    settle();
    EXPECT_TRUE(root().home_indicator_auto_hidden());
}

} // namespace
} // namespace vz
