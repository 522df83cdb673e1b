/*
 * Tests the scripted web view and its process pool, a test double run on a ManualLoop, checking
 * that navigation policy, load results, script messages and cookies reach the delegate in the
 * order the engine would deliver them. The pool keeps a pointer to the last view it made. The test
 * drives that scripted view directly and watches the results through the generic view and a
 * recording delegate. Deferred work, such as the first policy request and cookie completions, runs
 * only when the loop is run to idle.
 */
#include "web/ScriptedProcessPool.h"
#include "web/ScriptedWebView.h"

#include "base/ManualLoop.h"

#include <gtest/gtest.h>

namespace vz::test {
namespace {

// A page that cancels every address under "blocked/" and keeps what it is told.
class Page final : public web::WebViewDelegate {
public:
    void decide_policy(const std::string& url, web::PolicyDecision decision) override {
        decision.decide(url.find("blocked/") == std::string::npos ? web::NavigationPolicy::Allow
                                                                  : web::NavigationPolicy::Cancel);
    }
    void did_finish_navigation() override { ++finished; }
    void did_fail_provisional_navigation(const web::WebError& error) override { codes.push_back(error.code); }
    void did_receive_script_message(const web::ScriptMessage& message) override {
        bodies.push_back(message.body);
    }

    int finished{0};
    std::vector<int> codes;
    std::vector<Json> bodies;
};

TEST(ScriptedWebView, PlaysNavigationsMessagesAndCookiesAsTheEngineWould) {
    ManualLoop loop;
    auto pool = std::make_shared<ScriptedProcessPool>(loop);
    pool->set_bridge_address("http://s/");
    auto page = std::make_shared<Page>();
    web::WebViewConfiguration configuration{{"action"}, "UA", pool, false};
    auto view = web::make_web_view(configuration);
    view->set_delegate(page);
    // The reference is not used after view.reset(), once last_view() has become null.
    ScriptedWebView& scripted = *pool->last_view();

    // The page's own load asks the policy on a later turn.
    view->load("http://s/home");
    EXPECT_TRUE(scripted.policy_requests().empty());
    loop.run_until_idle();
    EXPECT_EQ(scripted.pending_url(), "http://s/home");
    scripted.finish_load();
    EXPECT_EQ(view->url(), "http://s/home");
    EXPECT_EQ(page->finished, 1);

    // A cancelled click leaves nothing pending. An allowed one stays pending until it finishes or
    // fails.
    EXPECT_EQ(scripted.click("http://s/blocked/x"), web::NavigationPolicy::Cancel);
    EXPECT_FALSE(scripted.pending_url().has_value());
    EXPECT_EQ(scripted.click("http://s/next"), web::NavigationPolicy::Allow);
    scripted.fail_provisional_load(web::kWebErrorFrameLoadInterrupted);
    // The failed provisional load reaches the delegate with its code, and the view's address stays
    // at the last finished page.
    EXPECT_EQ(page->codes, std::vector<int>{102});
    EXPECT_EQ(view->url(), "http://s/home");

    view->evaluate_script("a()");
    scripted.post_message("action", Json{{"action", "start"}, {"data", {{"id", "1"}}}});
    scripted.post_message_from("http://127.0.0.2", "action", Json{{"action", "delete"}});
    EXPECT_EQ(scripted.scripts(), std::vector<std::string>{"a()"});
    ASSERT_EQ(page->bodies.size(), 1u);

    // Cookies keep insertion order; storing one again moves it last. Completions come later.
    bool stored = false;
    view->cookie_store().set_cookie({"a", "1", "s", "/", std::nullopt, false, false});
    view->cookie_store().set_cookie({"b", "2", "s", "/", std::nullopt, false, false});
    view->cookie_store().set_cookie({"a", "3", "s", "/", std::nullopt, false, false}, [&] { stored = true; });
    EXPECT_FALSE(stored);
    std::vector<std::string> order;
    view->cookie_store().get_all_cookies([&](std::vector<web::HttpCookie> cookies) {
        for (const auto& cookie : cookies) {
            order.push_back(cookie.name + "=" + cookie.value);
        }
    });
    loop.run_until_idle();
    EXPECT_TRUE(stored);
    EXPECT_EQ(order, (std::vector<std::string>{"b=2", "a=3"}));

    view.reset();
    EXPECT_EQ(pool->last_view(), nullptr);
}

} // namespace
} // namespace vz::test
