#include "platform/services/StandInLoginPage.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

namespace vz {
namespace {

// Layout sizes for view_will_layout_subviews.
constexpr double kBarHeight = 44;
constexpr double kLogoSize = 90;
constexpr double kSideMargin = 30;
constexpr double kCheckboxWidth = 30;

} // namespace

StandInLoginPage::StandInLoginPage(UiContext& ui, LoginPageModel model, std::string number, Handlers handlers)
    : Screen(ui, kClassName), m_model(std::move(model)), m_number_text(std::move(number)),
      m_handlers(std::move(handlers)) {}

// The member pointer picks which handler a button calls; it is read at tap time, so an empty
// handler makes the tap do nothing. Locking the weak pointer keeps the page alive for the whole
// call.
std::shared_ptr<Button> StandInLoginPage::make_button(const std::string& title,
                                                      std::function<void()> Handlers::*handler) {
    auto button = std::make_shared<Button>(ButtonType::System);
    button->set_title(title);
    std::weak_ptr<Screen> weak_self = weak_from_this();
    button->add_target(this, title, ControlEvent::TouchUpInside, [this, weak_self, handler](Control&) {
        auto self = weak_self.lock();
        if (self && m_handlers.*handler) {
            auto run = m_handlers.*handler; // the handler may dismiss and release the page
            run();
        }
    });
    return button;
}

// False when there is no back handler, true once it has run.
bool StandInLoginPage::back_action() {
    if (!m_handlers.back) {
        return false;
    }
    auto run = m_handlers.back; // it may dismiss and release the page
    run();
    return true;
}

// The root takes the window's bounds; the subviews get their frames only in
// view_will_layout_subviews.
void StandInLoginPage::load_view() {
    auto root = std::make_shared<View>(ui().window().bounds());
    root->set_background_color(Color::white());

    m_nav = std::make_shared<View>();
    m_nav->set_class_name("NavigationBar");
    m_nav->set_background_color(m_model.nav_color);
    m_nav_title = std::make_shared<Label>();
    m_nav_title->set_text(m_model.nav_title);
    m_nav_title->set_text_color(m_model.nav_title_color);
    m_nav_title->set_font_size(m_model.nav_title_font_size);
    m_nav_title->set_alignment(TextAlignment::Center);
    m_nav->add_subview(m_nav_title);
    m_back = make_button("返回", &Handlers::back);
    m_nav->add_subview(m_back);
    root->add_subview(m_nav);

    m_logo = std::make_shared<ImageView>();
    if (!m_model.logo_image.empty()) {
        m_logo->set_image(ui().resources().image(m_model.logo_image));
    }
    root->add_subview(m_logo);
    m_slogan = std::make_shared<Label>();
    m_slogan->set_text("认证服务由运营商提供");
    m_slogan->set_font_size(12);
    m_slogan->set_text_color(Color::gray());
    m_slogan->set_alignment(TextAlignment::Center);
    m_slogan->set_hidden(m_model.slogan_hidden);
    root->add_subview(m_slogan);
    m_number = std::make_shared<Label>();
    m_number->set_text(m_number_text);
    m_number->set_font_size(24);
    m_number->set_alignment(TextAlignment::Center);
    root->add_subview(m_number);

    m_login = make_button(m_model.login_button_text, &Handlers::login);
    m_login->set_background_color(Color{0.1, 0.45, 0.9, 1});
    m_login->set_title_color(Color::white());
    root->add_subview(m_login);
    m_change = make_button("切换到其他方式", &Handlers::change_number);
    m_change->set_hidden(m_model.change_button_hidden);
    root->add_subview(m_change);

    // The glyphs show the selection; its initial state comes from the model, and the kit's handler
    // toggles it on each tap.
    m_checkbox = make_button("", &Handlers::checkbox);
    m_checkbox->set_title("□");
    m_checkbox->set_title("☑", ControlStates::Selected);
    m_checkbox->set_selected(m_model.privacy_checked);
    root->add_subview(m_checkbox);
    // The agreement text includes the model's first agreement title.
    m_agreement = make_button("同意《" + m_model.privacy_one_title + "》并授权获取本机号码", &Handlers::agreement);
    m_agreement->set_font_size(12);
    root->add_subview(m_agreement);

    // Added last, so it sits above the page's own views.
    m_loading = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Large);
    root->add_subview(m_loading);
    set_view(root);
}

void StandInLoginPage::view_did_load() {
    // The app's views are added after the page's own views exist.
    if (m_model.custom_views) {
        m_model.custom_views(view());
    }
    // The indicator stays above the app's views.
    view().bring_subview_to_front(*m_loading);
}

// For a 375 wide view: logo x (375-90)/2 = 142.5 at y 84, slogan y 184, number y 224, login button
// y 290 and 315 wide, change button y 355. The agreement row sits 80 above the bottom. The logo
// hook gets the size twice because the root fills the page.
void StandInLoginPage::view_will_layout_subviews() {
    const Size size = view().bounds().size;
    LoginPageFrames frames;
    frames.screen = size;
    frames.nav = Rect{0, 0, size.width, kBarHeight};
    const Rect proposed_logo{(size.width - kLogoSize) / 2, kBarHeight + 40, kLogoSize, kLogoSize};
    frames.logo = m_model.logo_frame ? m_model.logo_frame(size, size, proposed_logo) : proposed_logo;
    frames.slogan = Rect{0, frames.logo.max_y() + 10, size.width, 20};
    frames.number = Rect{0, frames.slogan.max_y() + 20, size.width, 36};
    frames.login_button = Rect{kSideMargin, frames.number.max_y() + 30, size.width - 2 * kSideMargin, 50};
    frames.change_button = Rect{kSideMargin, frames.login_button.max_y() + 15, size.width - 2 * kSideMargin, 30};
    frames.privacy = Rect{kSideMargin, size.height - 80, size.width - 2 * kSideMargin, 40};

    m_nav->set_frame(frames.nav);
    // The title leaves 60 on each side, where the back button sits on the left.
    m_nav_title->set_frame(Rect{60, 0, size.width - 120, kBarHeight});
    m_back->set_frame(Rect{0, 0, 60, kBarHeight});
    m_logo->set_frame(frames.logo);
    m_slogan->set_frame(frames.slogan);
    m_number->set_frame(frames.number);
    m_login->set_frame(frames.login_button);
    m_change->set_frame(frames.change_button);
    // The box takes the row's height, so that it sits on the agreement's line (titles are
    // centred in their frames) and a finger finds it easily.
    m_checkbox->set_frame(
        Rect{frames.privacy.x(), frames.privacy.y(), kCheckboxWidth, frames.privacy.height()});
    m_agreement->set_frame(Rect{frames.privacy.x() + kCheckboxWidth, frames.privacy.y(),
                                frames.privacy.width() - kCheckboxWidth, frames.privacy.height()});
    // The indicator is a 40 by 40 square in the centre.
    m_loading->set_frame(Rect{(size.width - 40) / 2, (size.height - 40) / 2, 40, 40});
    // The app's hook runs after the kit's frames are set, on every pass, and receives the logo
    // frame the app itself chose.
    if (m_model.custom_views_layout) {
        m_model.custom_views_layout(frames);
    }
}

// Called by the kit when a login tap starts a hand-out.
void StandInLoginPage::start_loading() {
    m_loading->start_animating();
}

// Called on failure, with auto-hide, or through hide_login_loading.
void StandInLoginPage::stop_loading() {
    m_loading->stop_animating();
}

} // namespace vz
