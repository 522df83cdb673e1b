#pragma once

#include "platform/services/LoginKit.h"
#include "platform/ui/Screen.h"

#include <functional>
#include <memory>
#include <string>

namespace vz {

class ActivityIndicator;
class Button;
class ImageView;
class Label;

// The stand-in login kit's own page: its bar, logo, slogan, the masked number, the login
// button, the change-number button, the agreement line with its checkbox, a loading indicator,
// and the app's views, all as the page model sets them.
class StandInLoginPage : public Screen {
public:
    static constexpr const char* kClassName = "StandInLoginPage";

    // One std::function per tappable element of the page. The page keeps a set of them in
    // m_handlers.
    struct Handlers {
        std::function<void()> back;
        std::function<void()> login;
        std::function<void()> change_number;
        std::function<void()> checkbox;
        std::function<void()> agreement;
    };

    StandInLoginPage(UiContext& ui, LoginPageModel model, std::string number, Handlers handlers);

    [[nodiscard]] const LoginPageModel& model() const { return m_model; }
    // Each accessor returns the pointer held by the matching shared_ptr member, or nullptr while
    // that member holds nothing.
    [[nodiscard]] Button* back_button() const { return m_back.get(); }
    [[nodiscard]] Label* nav_title() const { return m_nav_title.get(); }
    [[nodiscard]] View* nav_bar() const { return m_nav.get(); }
    [[nodiscard]] ImageView* logo() const { return m_logo.get(); }
    [[nodiscard]] Label* slogan() const { return m_slogan.get(); }
    [[nodiscard]] Label* number() const { return m_number.get(); }
    [[nodiscard]] Button* login_button() const { return m_login.get(); }
    [[nodiscard]] Button* change_button() const { return m_change.get(); }
    [[nodiscard]] Button* checkbox() const { return m_checkbox.get(); }
    [[nodiscard]] Button* agreement() const { return m_agreement.get(); }
    [[nodiscard]] ActivityIndicator* loading() const { return m_loading.get(); }

    void start_loading();
    void stop_loading();

    // The page allows exactly the orientations that its model names.
    [[nodiscard]] OrientationMask supported_interface_orientations() const override { return m_model.orientations; }
    void load_view() override;
    void view_did_load() override;
    void view_will_layout_subviews() override;
    // The bar's back button.
    bool back_action() override;

private:
    // The handler argument is a pointer to a member of Handlers, for example &Handlers::login.
    // This lets one helper build a button for any of the five callbacks.
    std::shared_ptr<Button> make_button(const std::string& title, std::function<void()> Handlers::*handler);

    LoginPageModel m_model;
    // The number string given to the constructor, kept apart from the label m_number that shows
    // it.
    std::string m_number_text;
    Handlers m_handlers;
    std::shared_ptr<View> m_nav;
    std::shared_ptr<Label> m_nav_title;
    std::shared_ptr<Button> m_back;
    std::shared_ptr<ImageView> m_logo;
    std::shared_ptr<Label> m_slogan;
    std::shared_ptr<Label> m_number;
    std::shared_ptr<Button> m_login;
    std::shared_ptr<Button> m_change;
    std::shared_ptr<Button> m_checkbox;
    std::shared_ptr<Button> m_agreement;
    std::shared_ptr<ActivityIndicator> m_loading;
};

} // namespace vz
