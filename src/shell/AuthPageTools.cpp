/*
 * Fills the login kit's page model for a full-screen portrait page: fixed colours and texts, the
 * logo placement, the agreement link at main_host + "xy", and two extra views. The button and the
 * note are made once. The custom_views hook, which adds them to the page, holds them strongly. The
 * layout hook, which places them against the login button's frame, holds them only weakly and
 * skips any view that is gone.
 */
#include "shell/AuthPageTools.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <memory>

namespace vz {

LoginPageModel AuthPageTools::buildFullScreenPortraitModelWithButton1Title(const std::string& Button1Title,
                                                                           const void* target1, Selector selector1,
                                                                           const std::string& main_host) {
    LoginPageModel model;
    model.orientations = OrientationMasks::Portrait;
    // The kit's indicator stays up after the login button until the app has the sign-in answer.
    model.auto_hide_login_loading = false;
    model.nav_color = Color::white();
    model.logo_image = "ico";
    model.slogan_hidden = true;
    model.login_button_text = "本机号码一键登陆";
    model.logo_frame = [](Size, Size super_view, Rect proposed) {
        // Centres the 60-point logo horizontally and keeps the proposed y; on a page 375 wide, x
        // is 375 / 2 - 30 = 157.5.
        return Rect{super_view.width / 2 - 30, proposed.y(), 60, 60};
    };
    // The agreement box starts ticked, so the user does not have to tick it before using the login
    // button.
    model.privacy_checked = true;
    model.nav_title = "";
    model.nav_title_color = Color::white();
    model.nav_title_font_size = 20;
    model.change_button_hidden = true;
    model.privacy_one_title = "Verezod下载器使用协议";
    model.privacy_one_url = main_host + "xy";

    // The hooks share the two views: the first makes them, the second places them.
    auto button = std::make_shared<Button>(ButtonType::System);
    button->set_title(Button1Title);
    button->add_target(target1, selector1.name, ControlEvent::TouchUpInside,
                       [run = std::move(selector1.run)](Control&) {
                           if (run) {
                               run();
                           }
                       });
    auto note = std::make_shared<Label>();
    note->set_text("(未注册的用户将自动创建账号并登陆)");
    note->set_text_color(Color::gray());
    note->set_font_size(12);
    note->set_alignment(TextAlignment::Center);
    model.custom_views = [button, note](View& page) {
        page.add_subview(button);
        page.add_subview(note);
    };
    std::weak_ptr<Button> weak_button = button;
    std::weak_ptr<Label> weak_note = note;
    model.custom_views_layout = [weak_button, weak_note](const LoginPageFrames& frames) {
        const Rect& login = frames.login_button;
        if (auto placed = weak_button.lock()) {
            // The note goes 15 points below the login button and the extra button 110 below it; a
            // login button ending at y 400 puts the note at 415 and the button at 510, each as
            // wide as the login button.
            placed->set_frame(Rect{login.x(), login.max_y() + 110, login.width(), 30});
        }
        if (auto placed = weak_note.lock()) {
            placed->set_frame(Rect{login.x(), login.max_y() + 15, login.width(), 30});
        }
    };
    return model;
}

} // namespace vz
