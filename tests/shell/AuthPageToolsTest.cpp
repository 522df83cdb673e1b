/*
 * Checks the login page model that AuthPageTools builds for a one-tap login kit. The first test
 * covers its fixed settings and logo frame. The second shows the model on the kit's own page over
 * a shell screen: the extra button and note placed below the login button, their placement after a
 * new layout, and a tap that runs the app's named action without the kit reporting another result.
 * The builder takes a button title, an action target, a named action and the service base URL.
 */
#include "shell/AuthPageTools.h"

#include "StandInService.h"
#include "UiTestBed.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/services/StandInLoginKit.h"
#include "platform/services/StandInLoginPage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vz {
namespace {

using namespace std::chrono_literals;

TEST(AuthPageToolsTest, BuildsAPortraitPageThatWaitsForTheAppBeforeHidingItsIndicator) {
    int target = 0;
    // The target is an int here because this test never dispatches the action.
    const LoginPageModel model = AuthPageTools::buildFullScreenPortraitModelWithButton1Title(
        "其他账号登陆/注册", &target, {"normal_login_clicked", [] {}}, "http://service.test/");
    EXPECT_EQ(model.orientations, OrientationMasks::Portrait);
    // Left false, so the page keeps its loading indicator until the app hides it.
    EXPECT_FALSE(model.auto_hide_login_loading);
    EXPECT_EQ(model.nav_color, Color::white());
    EXPECT_EQ(model.logo_image, "ico");
    EXPECT_TRUE(model.slogan_hidden);
    EXPECT_EQ(model.login_button_text, "本机号码一键登陆");
    EXPECT_TRUE(model.privacy_checked);
    EXPECT_EQ(model.nav_title, "");
    EXPECT_EQ(model.nav_title_color, Color::white());
    EXPECT_EQ(model.nav_title_font_size, 20);
    EXPECT_TRUE(model.change_button_hidden);
    EXPECT_EQ(model.privacy_one_title, "Verezod下载器使用协议");
    // The agreement link is "xy" appended to the base URL exactly as given.
    EXPECT_EQ(model.privacy_one_url, "http://service.test/xy");
    // The logo: 60 points square, centred in the view that holds it, at the kit's height.
    EXPECT_EQ(model.logo_frame(Size{390, 844}, Size{300, 500}, Rect{10, 77, 90, 90}), (Rect{120, 77, 60, 60}));
}

// The model on the stand-in kit's own page, over a shell screen.
TEST(AuthPageToolsTest, TheKitsPageCarriesTheExtraButtonAndNoteBelowItsLoginButton) {
    test::UiTestBed bed;
    test::StandInService service;
    http::CurlHttpClient http{bed.loop};
    auto shell = std::make_shared<Screen>(bed.ui, "tabBarController");
    auto nav = std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", shell);
    bed.window().set_root_screen(nav);
    bed.settle();
    // The kit asks the service's carrier/token path for its token through the real HTTP client.
    StandInLoginKit kit(bed.ui, http, service.url("carrier/token"));

    int clicked = 0;
    auto model = AuthPageTools::buildFullScreenPortraitModelWithButton1Title(
        "其他账号登陆/注册", shell.get(), {"normal_login_clicked", [&] { ++clicked; }}, service.base_url());
    std::vector<std::string> codes;
    // Every result code is recorded, so the final check can show that tapping the extra button
    // adds none.
    kit.get_login_token(*shell, std::move(model), 3s,
                        [&](const LoginKitResult& result) { codes.push_back(result.resultCode); });
    // Pumps until the page exists, then advances one transition so its presentation completes and
    // layout has run.
    ASSERT_TRUE(bed.loop.pump_until([&] { return kit.page() != nullptr; }));
    bed.advance(UiContext::kTransitionMs);
    ASSERT_EQ(codes, std::vector<std::string>{"600001"});

    StandInLoginPage& page = *kit.page();
    const Rect login = page.login_button()->frame();
    EXPECT_EQ(page.login_button()->current_title(), "本机号码一键登陆");
    // Centred in the 390-wide window: 195 - 30 = 165.
    EXPECT_EQ(page.logo()->frame(), (Rect{390.0 / 2 - 30, page.logo()->frame().y(), 60, 60}));
    ASSERT_TRUE(page.logo()->image());
    EXPECT_EQ(page.logo()->image()->name(), "ico");
    EXPECT_TRUE(page.slogan()->hidden());
    EXPECT_TRUE(page.change_button()->hidden());
    EXPECT_TRUE(page.checkbox()->selected());
    EXPECT_EQ(page.supported_interface_orientations(), OrientationMasks::Portrait);

    Button* extra = nullptr;
    Label* note = nullptr;
    for (const auto& view : page.view().subviews()) {
        // The extra button and the note are found by their text among the page's direct subviews.
        if (auto* button = dynamic_cast<Button*>(view.get()); button && button->current_title() == "其他账号登陆/注册") {
            extra = button;
        }
        if (auto* label = dynamic_cast<Label*>(view.get()); label && label->text() == "(未注册的用户将自动创建账号并登陆)") {
            note = label;
        }
    }
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(note, nullptr);
    // The note sits 15 points and the button 110 points below the login button; both take its x
    // and width and have height 30.
    EXPECT_EQ(extra->frame(), (Rect{login.x(), login.max_y() + 110, login.width(), 30}));
    EXPECT_EQ(note->frame(), (Rect{login.x(), login.max_y() + 15, login.width(), 30}));
    EXPECT_EQ(note->font_size(), 12);
    EXPECT_EQ(note->text_color(), Color::gray());
    EXPECT_EQ(note->alignment(), TextAlignment::Center);
    // TouchUpInside is bound by action name to the shell screen, the target passed to the builder.
    EXPECT_EQ(extra->actions_for(shell.get(), ControlEvent::TouchUpInside),
              std::vector<std::string>{"normal_login_clicked"});

    // A new layout pass places them again under the login button.
    bed.window().set_size(Size{390, 700});
    bed.settle();
    EXPECT_EQ(extra->frame().y(), page.login_button()->frame().max_y() + 110);

    // Taps the button's centre, converted to window coordinates.
    bed.tap(extra->convert_point_to(extra->bounds().center(), nullptr));
    EXPECT_EQ(clicked, 1);
    // The button belongs to the app: the kit reports nothing for it.
    bed.settle();
    EXPECT_EQ(codes, std::vector<std::string>{"600001"});
}

} // namespace
} // namespace vz
