#include "platform/services/StandInLoginKit.h"

#include "StandInService.h"
#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/services/StandInLoginPage.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vz {
namespace {

using namespace std::chrono_literals;

// The kit over a shell screen, asking the stand-in service's carrier gateway.
struct KitStage {
    test::UiTestBed bed;
    test::StandInService service;
    // The HTTP client runs on the bed's loop, so gateway replies reach the kit only while that
    // loop is pumped.
    http::CurlHttpClient http{bed.loop};
    // The shell is the navigation screen's root; tests present the login page from it and expect
    // it visible again after dismissal.
    std::shared_ptr<Screen> shell = std::make_shared<Screen>(bed.ui, "tabBarController");
    std::shared_ptr<NavigationScreen> nav =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", shell);
    std::unique_ptr<StandInLoginKit> kit;
    // Every result delivered through recorder(), in the order it arrived.
    std::vector<LoginKitResult> reports;

    explicit KitStage(bool with_carrier = true) {
        bed.window().set_root_screen(nav);
        bed.settle();
        // The kit is made only after the root screen has settled; an empty gateway URL means no
        // carrier, which the cases see as no gateway request and a failure code.
        kit = std::make_unique<StandInLoginKit>(bed.ui, http, with_carrier ? service.url("carrier/token") : "");
    }

    // The callback captures this, so the stage must stay alive as long as the kit can report.
    LoginKit::Callback recorder() {
        return [this](const LoginKitResult& result) { reports.push_back(result); };
    }

    // Asks for the page and waits until the gateway has answered and the page is up (or not).
    void show(LoginPageModel model = {}, std::chrono::milliseconds timeout = 3s) {
        kit->get_login_token(*shell, std::move(model), timeout, recorder());
        // Waits until either the page exists or a report, such as a failure, has arrived;
        // asserting pump_until's result turns a silent kit into a test failure.
        ASSERT_TRUE(bed.loop.pump_until([&] { return kit->page() != nullptr || !reports.empty(); }));
        // The page is presented with an animation; one transition's time plus a settle finishes it
        // before the test looks at the visible screen.
        bed.advance(UiContext::kTransitionMs);
        bed.settle();
    }

    void tap(Button* button) {
        ASSERT_NE(button, nullptr);
        // The button's centre is converted to window coordinates (nullptr target) because the bed
        // taps in window space.
        bed.tap(button->convert_point_to(button->bounds().center(), nullptr));
        bed.settle();
    }

    // Taps the login button and waits for the token or a failure.
    void log_in() {
        // A login tap first reports the tap event and later the token or failure, so the wait
        // skips the tap report and any earlier ones.
        const std::size_t before = reports.size();
        tap(kit->page()->login_button());
        ASSERT_TRUE(bed.loop.pump_until([&] {
            return reports.size() > before && reports.back().resultCode != LoginKit::kLoginTapped;
        }));
    }

    // Waits, without running the loop, until the gateway has the request.
    [[nodiscard]] bool gateway_asked() {
        // The wait is in real time because the gateway answers outside the loop; leaving the loop
        // unpumped keeps any reply from reaching the kit yet.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (service.requests("/carrier/token").empty()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    [[nodiscard]] std::vector<std::string> codes() const {
        std::vector<std::string> list;
        for (const auto& report : reports) {
            list.push_back(report.resultCode);
        }
        return list;
    }
};

TEST(StandInLoginKitTest, ShowsItsPageOnlyWhenTheCarrierAnswersInTime) {
    struct Case {
        const char* name;
        bool with_carrier;
        std::function<void(service::CarrierGateway&)> script;
        std::vector<std::string> codes;
        std::size_t gateway_requests;
    };
    // One case per gateway answer; gateway_requests is 0 only without a carrier, where the kit
    // fails before asking.
    const std::vector<Case> cases{
        {"a token", true, {}, {"600001"}, 1},
        {"no carrier setting: no cellular data", false, {}, {"600008"}, 0},
        {"server error", true,
         [](service::CarrierGateway& gateway) { gateway.set_canned_reply(std::make_pair(500, "oops")); },
         {"600011"}, 1},
        {"not JSON", true,
         [](service::CarrierGateway& gateway) { gateway.set_canned_reply(std::make_pair(200, "<html>")); },
         {"600011"}, 1},
        {"JSON without a token", true,
         [](service::CarrierGateway& gateway) {
             // A 200 reply with JSON whose token is empty fails with the same code as a server
             // error.
             gateway.set_canned_reply(std::make_pair(200, R"({"number":"138****0000","token":""})"));
         },
         {"600011"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitStage s(c.with_carrier);
        if (c.script) {
            c.script(s.service.site().carrier());
        }
        s.show();
        EXPECT_EQ(s.codes(), c.codes);
        // The page exists exactly when the first code is kPageShown, and then it is the visible
        // screen.
        EXPECT_EQ(s.kit->page() != nullptr, c.codes.front() == LoginKit::kPageShown);
        EXPECT_EQ(s.bed.window().visible_screen() == s.kit->page(), s.kit->page() != nullptr);
        EXPECT_EQ(s.service.requests("/carrier/token").size(), c.gateway_requests);
    }
}

TEST(StandInLoginKitTest, TheCheckboxSitsOnTheAgreementsLine) {
    KitStage s;
    s.show();
    ASSERT_NE(s.kit->page(), nullptr);
    const Button* box = s.kit->page()->checkbox();
    const Button* agreement = s.kit->page()->agreement();
    // Both titles are centred in their frames: the frames share their middle line, side by side.
    EXPECT_EQ(box->frame().center().y, agreement->frame().center().y);
    // The checkbox ends at or before the point where the agreement begins, so the two never
    // overlap.
    EXPECT_LE(box->frame().max_x(), agreement->frame().x());
}

TEST(StandInLoginKitTest, AGatewayThatDoesNotAnswerWithinTheTimeOutFails) {
    KitStage s;
    // A 500 ms gateway delay in real time outlasts the manual clock's jump to the time-out, so the
    // reply cannot arrive first.
    s.service.site().carrier().set_delay(500ms);
    s.kit->get_login_token(*s.shell, {}, 3s, s.recorder());
    ASSERT_TRUE(s.gateway_asked());
    // The 3 s time-out runs on the bed's manual clock: nothing at 2999 ms, the failure at 3000 ms.
    s.bed.advance(2999);
    EXPECT_TRUE(s.reports.empty());
    s.bed.advance(1);
    // The pump that follows runs longer than the 500 ms delay, so the reply does arrive; it must
    // yield neither a second report nor a page.
    EXPECT_EQ(s.codes(), std::vector<std::string>{"600015"});
    // The late answer reaches nobody.
    EXPECT_FALSE(s.bed.loop.pump_until([&] { return s.reports.size() > 1 || s.kit->page(); }, 800ms));
}

TEST(StandInLoginKitTest, HandsOutTheGatewaysTokenOfEachKindOnTheLoginButton) {
    // For every kind the expected tokens are kind-1 and then kind-2, for two logins on the same
    // page.
    for (const std::string kind : {"ok", "new", "busy", "bad"}) {
        SCOPED_TRACE(kind);
        KitStage s;
        s.service.site().carrier().set_token_kind(kind);
        LoginPageModel model;
        // Without privacy_checked a login tap reports only the tap and asks for no token, as the
        // login unchecked case shows.
        model.privacy_checked = true;
        s.show(model);
        LogCapture log;
        s.log_in();
        // Three reports in order: the page, the tap and the token result.
        ASSERT_EQ(s.codes(), (std::vector<std::string>{"600001", "700002", "600000"}));
        EXPECT_EQ(s.reports.back().token, kind + "-1");
        EXPECT_FALSE(s.kit->page()->loading()->animating()); // hidden by the kit itself
        // The same page asks the gateway again for its next sign-in.
        s.log_in();
        EXPECT_EQ(s.reports.back().token, kind + "-2");
        // The token must appear neither in the log nor in the result's description.
        EXPECT_FALSE(log.contains(kind + "-"));
        EXPECT_EQ(s.reports.back().description().find(kind + "-"), std::string::npos);
    }
}

TEST(StandInLoginKitTest, KeepsItsLoadingIndicatorUntilTheAppHidesIt) {
    KitStage s;
    LoginPageModel model;
    model.privacy_checked = true;
    // With auto-hide off, the indicator keeps spinning after a successful login until the app
    // calls hide_login_loading.
    model.auto_hide_login_loading = false;
    s.show(model);
    s.log_in();
    EXPECT_EQ(s.reports.back().resultCode, LoginKit::kTokenSuccess);
    EXPECT_TRUE(s.kit->page()->loading()->animating());
    s.kit->hide_login_loading();
    EXPECT_FALSE(s.kit->page()->loading()->animating());

    bool dismissed = false;
    s.kit->dismiss_login_page(true, [&] { dismissed = true; });
    s.bed.settle();
    // The dismissal's completion waits for the transition time on the manual clock, not just for a
    // settle.
    EXPECT_FALSE(dismissed);
    s.bed.advance(UiContext::kTransitionMs);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(s.kit->page(), nullptr);
    EXPECT_EQ(s.bed.window().visible_screen(), s.shell.get());
}

TEST(StandInLoginKitTest, ReportsEventsOnItsPage) {
    struct Case {
        const char* name;
        std::function<Button*(StandInLoginPage&)> button;
        std::vector<std::string> codes;
        bool page_stays;
    };
    const std::vector<Case> cases{
        {"back", [](StandInLoginPage& page) { return page.back_button(); }, {"600001", "700000"}, false},
        // No button: the platform's back key, which does what the back button does.
        {"back key", [](StandInLoginPage&) -> Button* { return nullptr; }, {"600001", "700000"}, false},
        {"change number", [](StandInLoginPage& page) { return page.change_button(); }, {"600001", "700001"}, true},
        {"checkbox", [](StandInLoginPage& page) { return page.checkbox(); }, {"600001", "700003"}, true},
        {"agreement", [](StandInLoginPage& page) { return page.agreement(); }, {"600001", "700004"}, true},
        // The agreement is not accepted yet: no token.
        {"login unchecked", [](StandInLoginPage& page) { return page.login_button(); }, {"600001", "700002"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitStage s;
        LoginPageModel model;
        model.privacy_one_url = "http://127.0.0.1/xy";
        s.show(model);
        // A null button means the case uses the window's back key instead of a tap.
        if (Button* button = c.button(*s.kit->page())) {
            s.tap(button);
        } else {
            EXPECT_TRUE(s.bed.window().go_back());
            s.bed.settle();
        }
        // Back dismisses the page with a transition; advancing lets it finish before page() is
        // checked.
        s.bed.advance(UiContext::kTransitionMs);
        EXPECT_EQ(s.codes(), c.codes);
        EXPECT_EQ(s.kit->page() != nullptr, c.page_stays);
        // Only the request made to show the page: none of these events asks the gateway again.
        EXPECT_EQ(s.service.requests("/carrier/token").size(), 1u);
    }
}

TEST(StandInLoginKitTest, NothingIsReportedAfterTheKitIsGone) {
    KitStage s;
    s.service.site().carrier().set_delay(300ms);
    // The report from init_with_key is deferred to the loop, so it is also still pending when the
    // kit is destroyed.
    s.kit->init_with_key("key", s.recorder());
    s.kit->get_login_token(*s.shell, {}, 3s, s.recorder());
    ASSERT_TRUE(s.gateway_asked());
    // The kit goes while its gateway request is open and its time-out pending.
    s.kit.reset();
    // Passing the 3 s time-out, then pumping longer than the 300 ms delay, gives both the timer
    // and the reply their chance; neither may call back.
    s.bed.advance(3000);
    EXPECT_FALSE(s.bed.loop.pump_until([&] { return !s.reports.empty(); }, 600ms));
}

TEST(StandInLoginKitTest, InitialisesAndPrewarmsWithoutTheNetwork) {
    struct Case {
        const char* name;
        bool with_carrier;
        std::string key;
        std::string init_code;
        std::string prewarm_code;
    };
    const std::vector<Case> cases{
        {"ready", true, "key", "600000", "600000"},
        {"no key", true, "", "600017", "600000"},
        {"no cellular data", false, "key", "600000", "600008"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitStage s(c.with_carrier);
        // Both calls return before reporting; settling the loop then delivers the two reports in
        // call order.
        s.kit->init_with_key(c.key, s.recorder());
        s.kit->accelerate_login_page(4s, s.recorder());
        EXPECT_TRUE(s.reports.empty()); // never inside the call
        s.bed.settle();
        EXPECT_EQ(s.codes(), (std::vector<std::string>{c.init_code, c.prewarm_code}));
        // No request reaches the service at all, whatever the key or carrier.
        EXPECT_TRUE(s.service.requests().empty());
    }
}

} // namespace
} // namespace vz
