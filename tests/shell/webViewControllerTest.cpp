/*
 * Checks the shell's pushed web page in three areas: how a tapped link is judged, which loaded
 * pages receive the device id script, and when the page reloads its address and asks the service
 * for the time. Each test opens a page through open(), drives the fake web view that web_of
 * returns, and checks what the fixture recorded: URLs handed to the opener, service fetches,
 * overlays, log lines and the pushed screen. SetUp runs before every test, so every page is pushed
 * from a launched shell whose splash is already closed.
 */
#include "ShellFixture.h"

#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Overlay.h"
#include "platform/web/ScriptText.h"

namespace vz {
namespace {

class webViewControllerTest : public test::ShellFixture {
protected:
    void SetUp() override {
        launch();
        close_splash();
    }

    // A pushed page that the shell opened, on screen with its address loaded.
    webViewController& open(const std::string& url) {
        shell().go_web_with_url(url);
        // The push is animated, so the pushed screen is read only after the transition has
        // finished.
        finish_transition();
        webViewController* page = pushed();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_NE(page, nullptr);
        return *page;
    }

    // Texts of every overlay on the page's view, in the order Overlay::overlays_on lists them;
    // empty when there is none.
    static std::vector<std::string> toasts(webViewController& page) {
        std::vector<std::string> texts;
        for (const Overlay* overlay : Overlay::overlays_on(page.view())) {
            texts.push_back(overlay->text());
        }
        return texts;
    }
};

TEST_F(webViewControllerTest, RulesHandOverLinksAndCloseThePage) {
    const std::string host = test::kHost;
    using web::NavigationPolicy;
    // One tap per row: policy is what click() must return, toast is the single expected overlay
    // text (empty meaning no overlay at all), opened says whether exactly one URL went to the
    // opener, success is is_success() afterwards, and a set closes_with means the page must be
    // gone right after the tap instead of waiting for the back control.
    struct Row {
        std::string url;
        std::vector<std::string> installed;
        NavigationPolicy policy;
        std::string toast;
        bool opened;
        bool success;
        std::optional<bool> closes_with;
    };
    // Each app scheme is tried with and without its app; the mqqapi row with its app installed is
    // still opened but leaves is_success() false. The host's login_success, close_web and bare
    // addresses cancel the navigation and close the page, while host + "vip" is allowed and stays
    // open.
    const std::vector<Row> rows{
        {"alipay://platformapi/startapp?x=1", {"alipay"}, NavigationPolicy::Allow, "", true, true, std::nullopt},
        {"alipay://platformapi/startapp?x=1", {}, NavigationPolicy::Allow, "请先安装支付宝后再试！", false, false,
         std::nullopt},
        {"weixin://wap/pay?x=1", {"weixin"}, NavigationPolicy::Allow, "", true, true, std::nullopt},
        {"weixin://wap/pay?x=1", {}, NavigationPolicy::Allow, "请先安装微信后再试！", false, false, std::nullopt},
        {"mqqapi://card/show_pslcard?x=1", {"mqqapi"}, NavigationPolicy::Allow, "", true, false, std::nullopt},
        {"mqqapi://card/show_pslcard?x=1", {}, NavigationPolicy::Allow, "请先安装手机QQ！", false, false, std::nullopt},
        {host + "user/login_success", {}, NavigationPolicy::Cancel, "", false, false, true},
        {host + "close_web", {}, NavigationPolicy::Cancel, "", false, false, false},
        {host, {}, NavigationPolicy::Cancel, "", false, false, true},
        {host + "vip", {}, NavigationPolicy::Allow, "", false, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url + (row.installed.empty() ? " (no app)" : " (app)"));
        // All three schemes are cleared on every row, so an app marked installed by an earlier row
        // cannot carry over.
        for (const char* scheme : {"alipay", "weixin", "mqqapi"}) {
            m_app->url_opener.set_installed(scheme, false);
        }
        for (const std::string& scheme : row.installed) {
            m_app->url_opener.set_installed(scheme, true);
        }
        // The opener's list grows across rows, so each row checks only the difference from this
        // count.
        const std::size_t opened_before = m_app->url_opener.opened().size();
        // Held as a shared_ptr so the page object stays alive for the checks that follow, even
        // once the shell has popped it.
        auto page = std::static_pointer_cast<webViewController>(open(host + "vip").shared_from_this());
        LogCapture log;
        EXPECT_EQ(web_of(page->mainWeb()).click(row.url), row.policy);
        EXPECT_EQ(m_app->url_opener.opened().size() - opened_before, row.opened ? 1u : 0u);
        EXPECT_EQ(page->is_success(), row.success);
        EXPECT_EQ(toasts(*page), row.toast.empty() ? std::vector<std::string>{} : std::vector{row.toast});
        // Lets a close that the tap started complete before pushed() is checked.
        finish_transition();
        if (row.closes_with) {
            EXPECT_EQ(pushed(), nullptr);
            EXPECT_TRUE(log.contains("onResult:" + row.url));
            continue;
        }
        // ASSERT because the next line uses the page's back button; a failure here ends the whole
        // test, not only this row.
        ASSERT_EQ(pushed(), page.get());
        // The back control reports what the visit came to.
        page->back_button()->send_actions(ControlEvent::TouchUpInside);
        finish_transition();
        EXPECT_EQ(pushed(), nullptr);
        EXPECT_TRUE(log.contains("onResult:" + row.url));
    }
}

TEST_F(webViewControllerTest, OnlyTheServicesLoginAndRegistrationPagesGetTheDeviceId) {
    const std::string host = test::kHost;
    globals().start_time = 1797185000;
    // The one script a page that gets the id must run: the device id passed as a JavaScript string
    // literal. Pages that do not get it must run no script at all.
    const std::string script =
        "revovav.set_user_did(" + web::js_string_literal(globals().device_id_string()) + ")";
    struct Case {
        std::string url;
        bool gets_id;
    };
    const std::vector<Case> cases{
        {host + "login", true},
        {host + "reg", true},
        {host + "page?next=/reg", true},
        {host + "login?error=1", false},
        {host + "xy", false},
        {"http://localhost:9/login", false},
        {"http://other.invalid/reg", false},
        {"http://other.invalid/x?back=" + host + "login", false},
        {"http://127.0.0.1:9@other.invalid/login", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        webViewController& page = open(c.url);
        auto& web = web_of(page.mainWeb());
        settle();
        // The scripts are checked only after the load has finished.
        web.finish_load();
        EXPECT_EQ(web.scripts(), c.gets_id ? std::vector<std::string>{script} : std::vector<std::string>{});
        // Closes the page without animation and finishes the transition, so the next case opens
        // from the same state.
        page.finish(false);
        finish_transition();
    }
}

TEST_F(webViewControllerTest, LoadsItsAddressAtEveryAppearanceAndAsksTheTimeWhileItIsUnknown) {
    const std::string url = std::string(test::kHost) + "vip";
    // A baseline, because the fixture may already have fetched the time before this test.
    const std::size_t asked = m_service.fetches("client/get_time").size();
    webViewController& page = open(url);
    EXPECT_EQ(m_service.fetches("client/get_time").size(), asked + 1);
    // The page's own bar is under the safe area; the web view is under the bar.
    EXPECT_EQ(page.mainWeb()->frame().y, page.navigationBar()->frame().y() + webViewController::kBarHeight);

    // Covering the page and uncovering it again, both without animation, makes it appear a second
    // time; each appearance loads the address once.
    auto cover = std::make_shared<Screen>(m_ui.ui, "cover");
    root().push(cover, false);
    settle();
    root().pop(false);
    settle();
    EXPECT_EQ(web_of(page.mainWeb()).loads(), (std::vector<std::string>{url, url}));
    page.finish(false);
    finish_transition();

    // Once the start time is known, opening another page adds no time fetch, so the count stays at
    // the earlier value plus one.
    globals().start_time = 5;
    open(url);
    EXPECT_EQ(m_service.fetches("client/get_time").size(), asked + 1);
}

} // namespace
} // namespace vz
