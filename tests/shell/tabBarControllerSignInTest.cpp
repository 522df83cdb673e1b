#include "ShellFixture.h"

#include "StandInService.h"
#include "base/Json.h"
#include "base/Log.h"
#include "downloads/FFileTool.h"
#include "downloads/tools.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/services/StandInLoginKit.h"
#include "platform/services/StandInLoginPage.h"
#include "platform/ui/Button.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/Overlay.h"
#include "shell/BuildSettings.h"
#include "shell/SignInCookies.h"
#include "shell/SecondViewController.h"

namespace vz {
namespace web {

// Cookies as a failed comparison shows them.
void PrintTo(const HttpCookie& cookie, std::ostream* out) {
    *out << cookie.name << "=" << cookie.value << " " << cookie.domain << cookie.path;
    // GoogleTest finds PrintTo by argument-dependent lookup, which is why it sits in namespace web
    // next to HttpCookie; the expiry is printed only when one is set.
    if (cookie.expires) {
        *out << " expires " << *cookie.expires;
    }
}

} // namespace web
namespace {

using web::HttpCookie;

// Leaves the path at its default. expires holds absolute seconds in the store, though the exchange
// table reuses it for a lifetime that the test converts later.
HttpCookie cookie_of(std::string name, std::string value, std::string domain,
                     std::optional<std::int64_t> expires = std::nullopt) {
    HttpCookie cookie;
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.domain = std::move(domain);
    cookie.expires = expires;
    return cookie;
}

class tabBarControllerSignInTest : public test::ShellFixture {
protected:
    // The shell on top, the launch's own update check answered, the kit set up.
    void ready(bool kit_ready = true) {
        launch();
        close_splash();
        ASSERT_TRUE(m_service.answer("client/check_update", 200, R"({"code":0})"));
        settle();
        if (kit_ready) {
            kit().complete_init();
            settle();
        }
    }

    test::ScriptedLoginKit& kit() { return m_app->login_kit; }
    test::ScriptedCookieStore& cookies() { return m_pool->cookie_store(); }
    // Whole seconds, rounded down from the loop's milliseconds.
    std::int64_t now_seconds() { return m_ui.loop.now_ms() / 1000; }

    // Load counts of the main page, the download page's web view and the my-page web view, in that
    // order.
    std::vector<std::size_t> loads() {
        return {main_web().loads().size(), web_of(shell().download_page().downWeb()).loads().size(),
                my_web().loads().size()};
    }
    // Reloads of all three pages since the given loads, when they agree; -1 when they do not.
    int reloads_since(const std::vector<std::size_t>& before) {
        const std::vector<std::size_t> now = loads();
        const std::size_t first = now[0] - before[0];
        for (std::size_t page = 1; page < now.size(); ++page) {
            if (now[page] - before[page] != first) {
                return -1;
            }
        }
        return static_cast<int>(first);
    }

    // The overlays on the shell's view that are not hiding: "spinner" or the toast's text.
    std::vector<std::string> overlays() {
        std::vector<std::string> shown;
        for (const Overlay* overlay : Overlay::overlays_on(shell().view())) {
            shown.push_back(overlay->mode() == OverlayMode::Spinner ? "spinner" : overlay->text());
        }
        return shown;
    }

    // Null when nothing is presented or when the presented screen is not an alert.
    AlertScreen* alert() { return dynamic_cast<AlertScreen*>(root().presented_screen()); }
};

// Before the kit's set-up finishes, go_login pushes the web login and asks for no token. Once
// set-up completes, even with an error code, the kit is prewarmed with a 4-second timeout, and
// go_login asks for a token with a 3-second timeout, shows the spinner and pushes nothing.
TEST_F(tabBarControllerSignInTest, TheWebLoginOpensUntilTheKitIsSetUpThenTheKitsPage) {
    LogCapture log;
    ready(false);
    ASSERT_FALSE(kit().keys().empty());
    // The first key given to the kit must be the build's login kit key.
    EXPECT_EQ(kit().keys().front(), BuildSettings::login_kit_key());
    EXPECT_FALSE(globals().onekey_login_init);
    shell().go_login();
    EXPECT_EQ(take_pushed(), std::string(test::kHost) + "login");
    EXPECT_TRUE(kit().token_timeouts().empty());

    // A failed set-up counts as done as well.
    kit().complete_init("600017");
    settle();
    EXPECT_TRUE(globals().onekey_login_init);
    EXPECT_TRUE(globals().support_onekey_login);
    EXPECT_EQ(kit().prewarm_timeouts(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(4)});
    EXPECT_TRUE(log.contains("设置秘钥结果："));
    EXPECT_TRUE(log.contains("为后面授权页拉起加个速，加速结果："));

    shell().go_login();
    settle();
    EXPECT_EQ(kit().token_timeouts(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
    ASSERT_TRUE(kit().model());
    EXPECT_EQ(kit().model()->login_button_text, "本机号码一键登陆");
    EXPECT_FALSE(kit().model()->auto_hide_login_loading);
    EXPECT_EQ(overlays(), std::vector<std::string>{"spinner"});
    EXPECT_EQ(take_pushed(), "");
}

// Each kit code is checked in a fresh launch. 600001 removes the spinner, 700000 and 700004 leave
// it, and 600011, 600008 and 700005 dismiss the kit and push the web login. No code sends the
// exchange request.
TEST_F(tabBarControllerSignInTest, KitReportsMoveTheFlowOn) {
    struct Case {
        const char* code;
        bool spinner_left;
        int dismissals;
        bool web_login;
    };
    const std::vector<Case> cases{
        {"600001", false, 0, false}, {"700000", true, 0, false}, {"700004", true, 0, false},
        {"600011", false, 1, true},  {"600008", false, 1, true},  {"700005", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_app.reset();
        ready();
        shell().go_login();
        settle();
        // A toast on top must not be taken for the spinner.
        shell().toast("添加下载成功！");
        kit().report(c.code);
        settle();
        EXPECT_EQ(overlays(), c.spinner_left ? (std::vector<std::string>{"spinner", "添加下载成功！"})
                                             : std::vector<std::string>{"添加下载成功！"});
        EXPECT_EQ(kit().dismissals(), c.dismissals);
        EXPECT_EQ(take_pushed(), c.web_login ? std::string(test::kHost) + "login" : "");
        EXPECT_TRUE(m_service.fetches("client/onekey_login").empty());
    }

    // The extra button leaves the kit's page for the web login once the page is gone.
    m_app.reset();
    ready();
    shell().go_login();
    settle();
    // The kit page's alternative button dismisses the kit once and pushes the web login.
    shell().normal_login_clicked();
    EXPECT_EQ(kit().dismissals(), 1);
    EXPECT_EQ(take_pushed(), std::string(test::kHost) + "login");
}

// Each reply to the token exchange is run in a fresh launch and a fresh cookie store. The test
// checks the cookies kept, the toasts shown, how many times the kit was dismissed, how many
// reloads happened and which page was pushed. The kit's loading is hidden exactly once in every
// case.
TEST_F(tabBarControllerSignInTest, TheExchangeReplyDecidesWhereSignInEnds) {
    const std::string host = test::kHost;
    const std::string token = "ok-7f3a9c1e55";
    struct Case {
        const char* name;
        long status; // 0: the transfer fails
        std::string body;
        std::vector<HttpCookie> cookies;
        std::vector<std::string> toasts;
        std::string pushed;
        int dismissals;
        int reloads;
    };
    const std::string failed = "一键登陆失败，请使用账号密码登陆";
    const std::vector<Case> cases{
        {"signed in", 200,
         R"({"code":1,"data":{"mobile_created":true,"user_id":"user_id=s3cr=et","ck_host":"127.0.0.1","expire_time":3600}})",
         {cookie_of("user_id", "s3cr=et", "127.0.0.1", 3600)}, {"欢迎回来！"}, "", 1, 1},
        {"sign-up on the web", 200,
         R"({"code":1,"data":{"mobile_created":false,"next_url":")" + host + R"(reg"}})", {}, {}, host + "reg", 1, 0},
        {"try again", 200, R"({"code":2,"msg":"操作太频繁，请稍后再试"})", {}, {"操作太频繁，请稍后再试"}, "", 0, 0},
        {"refused", 200, R"({"code":0,"msg":"登录失败"})", {}, {}, host + "login", 1, 0},
        {"no code", 200, R"({"msg":"?"})", {}, {failed}, host + "login", 1, 0},
        {"not JSON", 200, "<html>busy</html>", {}, {failed}, host + "login", 1, 0},
        {"cookie without =", 200,
         R"({"code":1,"data":{"mobile_created":true,"user_id":"s3cret","ck_host":"127.0.0.1","expire_time":60}})",
         {}, {failed}, host + "login", 1, 0},
        {"cookie without a name", 200,
         R"({"code":1,"data":{"mobile_created":true,"user_id":"=s3cret","ck_host":"127.0.0.1","expire_time":60}})",
         {}, {failed}, host + "login", 1, 0},
        {"no ck_host", 200, R"({"code":1,"data":{"mobile_created":true,"user_id":"user_id=s3cret","expire_time":60}})",
         {}, {failed}, host + "login", 1, 0},
        {"ck_host no text", 200,
         R"({"code":1,"data":{"mobile_created":true,"user_id":"user_id=s3cret","ck_host":7,"expire_time":60}})", {},
         {failed}, host + "login", 1, 0},
        // Replies of any shape log the cookie's value masked.
        {"JSON with bytes after it", 200,
         R"({"code":1,"data":{"mobile_created":true,"user_id":"user_id=s3cret","ck_host":"127.0.0.1"}} <!--)", {},
         {failed}, host + "login", 1, 0},
        {"cookie in a list", 200, R"([{"code":1,"data":{"user_id":"user_id=s3cret"}}])", {}, {failed},
         host + "login", 1, 0},
        {"cookie outside data", 200, R"({"code":0,"user_id":"user_id=s3cret"})", {}, {}, host + "login", 1, 0},
        {"cookie no text", 200, R"({"code":3,"data":{"user_id":{"user_id":"s3cret"}}})", {}, {}, host + "login", 1,
         0},
        {"HTTP 500", 500, R"({"code":1})", {}, {}, "", 0, 0},
        {"no connection", 0, "", {}, {}, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset();
        // A new pool brings a new cookie store, seeded with a cookie of another name that every
        // case must leave in place.
        m_pool = std::make_shared<test::ScriptedProcessPool>(m_ui.loop);
        cookies().insert(cookie_of("other", "kept", "127.0.0.1"));
        ready();
        LogCapture log;
        shell().go_login();
        settle();
        // 600001 first removes the spinner; the next report carries the token.
        kit().report("600001");
        const std::size_t earlier = m_service.fetches("client/onekey_login").size();
        kit().report("600000", token);
        // The exchange starts on the next loop turn.
        EXPECT_EQ(m_service.fetches("client/onekey_login").size(), earlier);
        settle();
        const auto asked = m_service.fetches("client/onekey_login");
        ASSERT_EQ(asked.size(), earlier + 1);
        EXPECT_EQ(asked.back()->request.method, http::Method::Post);
        EXPECT_EQ(asked.back()->request.url, host + "client/onekey_login");
        EXPECT_EQ(asked.back()->request.timeout, std::chrono::seconds(10));
        // A form body with the platform, the version, the token, the device id and an empty p.
        EXPECT_EQ(asked.back()->request.body, http::form_body({{"platform", "ios"},
                                                           {"ver", "3.0"},
                                                           {"token", token},
                                                           {"d", globals().device_id_string()},
                                                           {"p", ""}}));
        const std::vector<std::size_t> before = loads();
        // Taken before the answer, so it matches the second in which the shell sets the expiry
        // during settle.
        const std::int64_t now = now_seconds();
        ASSERT_TRUE(c.status == 0 ? m_service.fail("client/onekey_login")
                                  : m_service.answer("client/onekey_login", c.status, c.body));
        settle();
        std::vector<HttpCookie> expected{cookie_of("other", "kept", "127.0.0.1")};
        for (HttpCookie cookie : c.cookies) {
            // The table holds a lifetime in expires; here it becomes the absolute second the store
            // should hold.
            cookie.expires = now + *cookie.expires;
            expected.push_back(cookie);
        }
        EXPECT_EQ(cookies().cookies(), expected);
        EXPECT_EQ(overlays(), c.toasts);
        EXPECT_EQ(kit().loading_hidden(), 1);
        EXPECT_EQ(kit().dismissals(), c.dismissals);
        EXPECT_EQ(reloads_since(before), c.reloads);
        EXPECT_EQ(take_pushed(), c.pushed);
        // Neither the token nor the cookie's value reaches the log.
        EXPECT_FALSE(log.contains(token));
        // "s3cr" is the start of both cookie values in the table, so this catches either one.
        EXPECT_FALSE(log.contains("s3cr"));
        // Only a failed transfer or an HTTP error status logs the error marker.
        EXPECT_EQ(log.contains("err:::"), c.status == 0 || c.status == 500);
    }
}

// The code-2 toast is added as the window's last subview, above the kit page that the shell
// presents, and it is visible there. A tap at the window's centre still reaches the page below it.
TEST_F(tabBarControllerSignInTest, TheTryAgainToastShowsOverTheKitsPage) {
    ready();
    shell().go_login();
    settle();
    // The kit shows its page over the shell; a tap anywhere on it counts.
    auto kit_page = std::make_shared<Screen>(m_ui.ui, "LoginKitPage");
    int kit_taps = 0;
    auto anywhere = std::make_shared<Button>(ButtonType::Custom, m_ui.window().bounds());
    anywhere->add_target(&kit_taps, "tap", ControlEvent::TouchUpInside,
                         [&kit_taps](Control&) { ++kit_taps; });
    kit_page->view().add_subview(anywhere);
    shell().present(kit_page, true);
    finish_transition();
    kit().report("600001");
    kit().report("600000", "ok-busy");
    settle();
    ASSERT_TRUE(m_service.answer("client/onekey_login", 200, R"({"code":2,"msg":"操作太频繁，请稍后再试"})"));
    settle();

    ASSERT_EQ(overlays(), std::vector<std::string>{"操作太频繁，请稍后再试"});
    const Overlay* toast = Overlay::top_overlay(shell().view());
    EXPECT_EQ(m_ui.window().subviews().back().get(), toast);
    EXPECT_FALSE(toast->effectively_hidden());
    // The page stays usable under it.
    m_ui.tap(m_ui.window().bounds().center());
    EXPECT_EQ(kit_taps, 1);
}

TEST_F(tabBarControllerSignInTest, SignInAndSignOutTouchOnlyTheServicesCookies) {
    // A service under a host name, so that domain cookies around it count.
    m_main_host = "http://www.svc.example:9/";
    ready();
    struct Domain {
        const char* domain;
        bool services;
    };
    const std::vector<Domain> domains{
        {"a.example", false},       // a site the pushed page opened
        {"www.svc.example", true},  // the service's own host
        {".svc.example", true},     // a domain above it
        {".www.svc.example", true}, // its own host as a domain
        {"WWW.SVC.Example", true},  // host names have no case
        {"svc.example", false},     // the host above it, for that host only
        {"pay.svc.example", false}, // a neighbour under the same domain
        {".vc.example", false},     // a tail of the name that is no domain of it
        {"svc.example.evil", false},
    };

    // Sign-in replaces the first cookie of the name that is the service's.
    cookies().insert(cookie_of("user_id", "old0", "a.example"));
    cookies().insert(cookie_of("other", "x", "www.svc.example"));
    cookies().insert(cookie_of("user_id", "old1", ".svc.example"));
    cookies().insert(cookie_of("user_id", "old2", "pay.svc.example"));
    cookies().insert(cookie_of("user_id", "old3", ".www.svc.example"));
    std::vector<std::size_t> before = loads();
    // Of the three user_id cookies that belong to the service, only old1, the first one inserted,
    // is removed. old3 stays, and the new cookie is added last with an expiry of now + 60.
    shell().set_user_id_cookie("user_id=new", "www.svc.example", 60, true);
    const std::int64_t expires = now_seconds() + 60;
    settle();
    EXPECT_EQ(cookies().cookies(),
              (std::vector<HttpCookie>{cookie_of("user_id", "old0", "a.example"),
                                       cookie_of("other", "x", "www.svc.example"),
                                       cookie_of("user_id", "old2", "pay.svc.example"),
                                       cookie_of("user_id", "old3", ".www.svc.example"),
                                       cookie_of("user_id", "new", "www.svc.example", expires)}));
    EXPECT_EQ(reloads_since(before), 1);

    // Without "=" nothing is stored; without the flag nothing reloads.
    before = loads();
    // "user_id" has no '=' and stores nothing. "sid=" stores sid with an empty value, and its
    // false flag means no reload.
    shell().set_user_id_cookie("user_id", "www.svc.example", 60, true);
    shell().set_user_id_cookie("sid=", "www.svc.example", 60, false);
    settle();
    EXPECT_EQ(cookies().cookies().size(), 6u);
    EXPECT_EQ(cookies().cookies().back().name, "sid");
    EXPECT_EQ(cookies().cookies().back().value, "");
    EXPECT_EQ(reloads_since(before), 0);

    // Sign-out deletes every "user_id" of the service, once each, and no other.
    for (const HttpCookie& cookie : std::vector<HttpCookie>(cookies().cookies())) {
        cookies().delete_cookie(cookie);
    }
    settle();
    const HttpCookie other = cookie_of("other", "x", "www.svc.example");
    std::vector<HttpCookie> kept;
    int services = 0;
    for (const Domain& d : domains) {
        const HttpCookie cookie = cookie_of("user_id", d.domain, d.domain);
        cookies().insert(cookie);
        if (d.services) {
            ++services;
        } else {
            kept.push_back(cookie);
        }
    }
    cookies().insert(other);
    kept.push_back(other);
    // Four of the domains count as the service's. The first sign-out deletes those four and runs
    // the completion once for each; the second finds none and runs it zero times.
    for (const int deleted : {services, 0}) {
        SCOPED_TRACE(deleted);
        int completions = 0;
        shell().del_user_id_cookie([&completions] { ++completions; });
        settle();
        EXPECT_EQ(completions, deleted);
        EXPECT_EQ(cookies().cookies(), kept);
    }
}

// The sign-in cookie goes to whatever ck_host the reply names, even another site. The shell
// records where it put it in a file in the library folder, so a later launch can act on that
// cookie. A second sign-in removes the first cookie, and a sign-out removes exactly one cookie,
// while the unrelated cookies, including the user_id cookies of other sites and paths, stay
// untouched.
TEST_F(tabBarControllerSignInTest, SignInCookiesGoWhereverTheServicePutThem) {
    m_main_host = "http://www.svc.example:9/";
    // One-click sign-in whose reply puts user_id=value under ck_host.
    const auto sign_in = [this](const std::string& ck_host, const std::string& value) {
        shell().go_login();
        settle();
        kit().report("600001");
        kit().report("600000", "ok-token");
        settle();
        const Json reply{{"code", 1},
                         {"data",
                          {{"mobile_created", true},
                           {"user_id", "user_id=" + value},
                           {"ck_host", ck_host},
                           {"expire_time", 3600}}}};
        ASSERT_TRUE(m_service.answer("client/onekey_login", 200, reply.dump()));
        settle();
    };
    // Sign-out in a launch of its own; how many cookies it deleted.
    const auto sign_out = [this] {
        m_app.reset();
        ready();
        int completions = 0;
        shell().del_user_id_cookie([&completions] { ++completions; });
        settle();
        return completions;
    };
    // The pages' own cookies, which neither sign-in nor sign-out may touch.
    const std::vector<HttpCookie> unrelated = [] {
        HttpCookie shop = cookie_of("user_id", "shop", "other.example");
        shop.path = "/shop";
        return std::vector<HttpCookie>{cookie_of("user_id", "site", "a.example"),
                                       cookie_of("other", "x", "other.example"),
                                       cookie_of("user_id", "neighbour", "pay.other.example"), shop};
    }();
    struct Case {
        const char* name;
        std::string first_host;
        std::string second_host;
    };
    const std::vector<Case> cases{
        {"the service's host", "www.svc.example", "www.svc.example"},
        {"a domain above the service", ".svc.example", ".svc.example"},
        {"another site", "other.example", "other.example"},
        {"another site's domain", ".other.example", ".other.example"},
        {"another site, then a third", "other.example", "third.example"},
        {"another site, then the service", "other.example", "www.svc.example"},
        {"the service, then another site", "www.svc.example", ".other.example"},
        {"another site, in capitals", "OTHER.Example", "other.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and a fresh library folder's record; every step in a launch of its own.
        m_app.reset();
        m_pool = std::make_shared<test::ScriptedProcessPool>(m_ui.loop);
        // Removing the record file makes each case start with nothing remembered from earlier
        // cases.
        FFileTool::removeFile(m_folders.folders().library + "/" + SignInCookies::kFileName);
        for (const HttpCookie& cookie : unrelated) {
            cookies().insert(cookie);
        }
        ready();
        sign_in(c.first_host, "first");
        m_app.reset();
        ready();
        const std::int64_t now = now_seconds();
        sign_in(c.second_host, "second");
        std::vector<HttpCookie> expected = unrelated;
        // Only the second cookie remains, even when the first went to another host or was named in
        // capitals.
        expected.push_back(cookie_of("user_id", "second", c.second_host, now + 3600));
        EXPECT_EQ(cookies().cookies(), expected);
        EXPECT_EQ(sign_out(), 1);
        EXPECT_EQ(cookies().cookies(), unrelated);
    }

    // A damaged record counts as empty.
    m_app.reset();
    // Writing a cut-off JSON array leaves a record that cannot be read; the shell treats it as
    // empty, and sign-in and sign-out still act on exactly one cookie.
    test::write_file(m_folders.folders().library + "/" + SignInCookies::kFileName, "[{\"name\":\"user_id\",");
    ready();
    sign_in("other.example", "again");
    EXPECT_EQ(sign_out(), 1);
    EXPECT_EQ(cookies().cookies(), unrelated);
}

// The update check posts a form to client/check_update. Code 1 shows an alert with a fixed
// question followed by data.msg and two actions. Confirming opens go_url only for http and https
// links, and cancelling opens nothing. Code 0 shows a toast only when show_result is true;
// malformed replies and HTTP errors show nothing. Afterwards the shell is the visible screen.
TEST_F(tabBarControllerSignInTest, UpdateReplies) {
    const std::string question = "检测到新版本，是否立即跳转到下载地址？\n";
    struct Case {
        const char* name;
        bool show_result;
        long status;
        std::string body;
        std::optional<std::string> message; // of the alert, when one shows
        std::size_t choice;                 // the alert's action then chosen
        std::vector<std::string> opened;
        std::vector<std::string> toasts;
    };
    const std::vector<Case> cases{
        {"newer", false, 200, R"({"code":1,"data":{"msg":"修复播放","go_url":"https://dl.example/app"}})",
         question + "修复播放", 0, {"https://dl.example/app"}, {}},
        {"newer, cancelled", true, 200, R"({"code":1,"data":{"msg":"修复播放","go_url":"https://dl.example/app"}})",
         question + "修复播放", 1, {}, {}},
        {"no msg", true, 200, R"({"code":1,"data":{"go_url":"http://dl.example/app"}})", question, 0,
         {"http://dl.example/app"}, {}},
        {"file link", true, 200, R"({"code":1,"data":{"go_url":"file:///etc/passwd"}})", question, 0, {}, {}},
        {"app link", true, 200, R"({"code":1,"data":{"go_url":"weixin://dl"}})", question, 0, {}, {}},
        {"no go_url", true, 200, R"({"code":1,"data":{}})", question, 0, {}, {}},
        {"data no object", true, 200, R"({"code":1,"data":"x"})", question, 0, {}, {}},
        {"up to date, asked", true, 200, R"({"code":0})", std::nullopt, 0, {}, {"当前已是最新版本！"}},
        {"up to date at load", false, 200, R"({"code":0})", std::nullopt, 0, {}, {}},
        {"no code, asked", true, 200, R"({"msg":"x"})", std::nullopt, 0, {}, {}},
        {"not JSON, asked", true, 200, "nope", std::nullopt, 0, {}, {}},
        {"HTTP 500, asked", true, 500, R"({"code":0})", std::nullopt, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app.reset();
        ready();
        shell().check_update(c.show_result);
        // Exactly one check is waiting, because ready() already answered the one made at launch.
        ASSERT_EQ(m_service.waiting("client/check_update"), 1u);
        const auto asked = m_service.fetches("client/check_update");
        EXPECT_EQ(asked.back()->request.url, std::string(test::kHost) + "client/check_update");
        EXPECT_EQ(asked.back()->request.body, http::form_body({{"type", "ios"}, {"ver", "3.0"}}));
        ASSERT_TRUE(m_service.answer("client/check_update", c.status, c.body));
        settle();
        EXPECT_EQ(overlays(), c.toasts);
        AlertScreen* shown = alert();
        ASSERT_EQ(shown != nullptr, c.message.has_value());
        if (shown) {
            EXPECT_EQ(shown->title(), "更新提示");
            EXPECT_EQ(shown->message(), *c.message);
            ASSERT_EQ(shown->actions().size(), 2u);
            EXPECT_EQ(shown->actions()[0].title, "确定");
            EXPECT_EQ(shown->actions()[1].style, AlertActionStyle::Cancel);
            shown->choose(c.choice);
            finish_transition();
            EXPECT_EQ(alert(), nullptr);
        }
        EXPECT_EQ(m_app->url_opener.opened(), c.opened);
        EXPECT_EQ(root().visible_screen(), &shell());
    }

    // A second alert while one is up is refused by the toolkit.
    m_app.reset();
    ready();
    LogCapture log;
    shell().check_update(false);
    shell().check_update(true);
    for (int reply = 0; reply < 2; ++reply) {
        ASSERT_TRUE(m_service.answer("client/check_update", 200, R"({"code":1,"data":{"go_url":"https://a/"}})"));
    }
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_TRUE(log.contains("is not shown"));
    EXPECT_EQ(log.count("更新：："), 2u);
}

// The one-click sign-in against the stand-in service: its carrier gateway hands the kit a token
// of the kind the test picks, and the service answers the exchange, as it would or as canned.
class SignInAgainstTheServiceTest : public tabBarControllerSignInTest {
protected:
    void SetUp() override {
        m_main_host = m_stand_in.base_url();
        m_service_http = &m_http;
        m_login_kit = &m_kit;
    }
    void TearDown() override { m_app.reset(); }

    // A request to one of the service's debug endpoints.
    void debug(const std::string& path, const std::map<std::string, std::string>& form) {
        http::Request request;
        request.method = http::Method::Post;
        request.url = m_stand_in.url(path);
        request.body = http::form_body(form);
        bool done = false;
        m_http.fetch(std::move(request), [&done](Result<http::Response> reply) {
            EXPECT_TRUE(reply && reply->success());
            done = true;
        });
        ASSERT_TRUE(m_ui.loop.pump_until([&done] { return done; }));
    }

    // The app launched, the kit's page up over the shell.
    void open_kit_page() {
        m_app.reset();
        m_pool = std::make_shared<test::ScriptedProcessPool>(m_ui.loop);
        launch();
        close_splash();
        ASSERT_TRUE(globals().support_onekey_login);
        shell().go_login();
        ASSERT_TRUE(
            m_ui.loop.pump_until([this] { return m_kit.page() && m_kit.page()->presenting_screen(); }));
        finish_transition();
    }

    // Declaration order is construction order: m_kit uses both m_http and m_stand_in, so they must
    // come first.
    test::StandInService m_stand_in;
    http::CurlHttpClient m_http{m_ui.loop};
    StandInLoginKit m_kit{m_ui.ui, m_http, m_stand_in.url("carrier/token")};
};

TEST_F(SignInAgainstTheServiceTest, TheReplysLifetimeAndAccountFlagDecideTheCookie) {
    const std::string base = m_stand_in.base_url();
    // A reply that signs user_id=u1 in, with these values of its own.
    const auto reply = [&base](const std::string& created, const std::string& expire) {
        return R"({"code":1,"msg":"ok","data":{"mobile_created":)" + created +
               R"(,"user_id":"user_id=u1","ck_host":"127.0.0.1","next_url":")" + base + R"(reg")" +
               (expire.empty() ? "" : R"(,"expire_time":)" + expire) + "}}";
    };
    enum class Expiry { Lifetime, Session, Latest };
    struct Case {
        const char* name;
        std::string kind;
        // The exchange's canned answer; empty: the service's own.
        std::string canned;
        bool signed_in;
        Expiry expiry;
        std::int64_t lifetime;
    };
    const std::int64_t month = 30LL * 24 * 3600;
    const std::vector<Case> cases{
        {"the service signs in", "ok", "", true, Expiry::Lifetime, month},
        {"the service wants a sign-up", "new", "", false, Expiry::Session, 0},
        {"an hour", "ok", reply("true", "3600"), true, Expiry::Lifetime, 3600},
        {"an hour as text", "ok", reply("true", R"("3600")"), true, Expiry::Lifetime, 3600},
        {"no expire_time", "ok", reply("true", ""), true, Expiry::Session, 0},
        {"expire_time null", "ok", reply("true", "null"), true, Expiry::Session, 0},
        {"expire_time no number", "ok", reply("true", R"("soon")"), true, Expiry::Session, 0},
        {"expire_time 0", "ok", reply("true", "0"), true, Expiry::Session, 0},
        {"expire_time negative", "ok", reply("true", "-60"), true, Expiry::Session, 0},
        {"expire_time beyond any date", "ok", reply("true", "9223372036854775807"), true, Expiry::Latest, 0},
        {"expire_time beyond 64 bits", "ok", reply("true", "1e300"), true, Expiry::Session, 0},
        {"created as 1", "ok", reply("1", "3600"), true, Expiry::Lifetime, 3600},
        {"created as \"1\"", "ok", reply(R"("1")", "3600"), true, Expiry::Lifetime, 3600},
        {"created as \"true\"", "ok", reply(R"("true")", "3600"), true, Expiry::Lifetime, 3600},
        {"created false", "ok", reply("false", "3600"), false, Expiry::Session, 0},
        {"created as 0", "ok", reply("0", "3600"), false, Expiry::Session, 0},
        {"created as 2", "ok", reply("2", "3600"), false, Expiry::Session, 0},
        {"created as \"false\"", "ok", reply(R"("false")", "3600"), false, Expiry::Session, 0},
        {"created as \"yes\"", "ok", reply(R"("yes")", "3600"), false, Expiry::Session, 0},
        {"created null", "ok", reply("null", "3600"), false, Expiry::Session, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the kind of token the carrier endpoint hands out, then sets the exchange's reply:
        // canned when a body is given, otherwise the service's own.
        debug("debug/carrier", {{"kind", c.kind}});
        if (c.canned.empty()) {
            debug("debug/reply", {{"path", "/client/onekey_login"}});
        } else {
            debug("debug/reply", {{"path", "/client/onekey_login"}, {"body", c.canned}});
        }
        open_kit_page();
        // An ASSERT inside open_kit_page only returns from that helper, so the test checks here
        // for a fatal failure and stops.
        if (HasFatalFailure()) {
            return;
        }
        LogCapture log;
        const std::vector<std::size_t> before = loads();
        const std::int64_t now = now_seconds();
        m_kit.page()->login_button()->send_actions(ControlEvent::TouchUpInside);
        ASSERT_TRUE(m_ui.loop.pump_until([&log] { return log.contains("login_token_get_cookie_resp:"); }));
        finish_transition();

        std::vector<HttpCookie> expected;
        if (c.signed_in) {
            const auto exchanges = m_stand_in.requests("/client/onekey_login");
            ASSERT_FALSE(exchanges.empty());
            // The service's own reply signs in "u" followed by the first 15 characters of the
            // token's MD5 digest, 16 characters in all; canned replies sign in u1.
            const std::string value =
                c.canned.empty() ? "u" + tools::stringMD5(exchanges.back().form.at("token")).substr(0, 15)
                                 : "u1";
            std::optional<std::int64_t> expires;
            if (c.expiry == Expiry::Lifetime) {
                expires = now + c.lifetime;
            } else if (c.expiry == Expiry::Latest) {
                expires = web::kLatestCookieExpiry;
            }
            expected.push_back(cookie_of("user_id", value, "127.0.0.1", expires));
        }
        EXPECT_EQ(cookies().cookies(), expected);
        EXPECT_EQ(overlays(),
                  c.signed_in ? std::vector<std::string>{"欢迎回来！"} : std::vector<std::string>{});
        EXPECT_EQ(reloads_since(before), c.signed_in ? 1 : 0);
        // The log line appears only for sign-ins that end with a session cookie.
        EXPECT_EQ(log.contains("without a usable expire_time"), c.signed_in && c.expiry == Expiry::Session);
        EXPECT_EQ(m_kit.page(), nullptr);
        EXPECT_EQ(take_pushed(), c.signed_in ? "" : base + "reg");
    }
}

} // namespace
} // namespace vz
