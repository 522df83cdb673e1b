#include "platform/ui/AlertScreen.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

namespace vz {

namespace {
constexpr double kBoxWidth = 270;
constexpr double kButtonHeight = 44;
} // namespace

AlertScreen::AlertScreen(UiContext& ui, std::string title, std::string message)
    : Screen(ui, "AlertScreen"), m_message(std::move(message)) {
    set_title(std::move(title));
    set_presentation_style(PresentationStyle::OverFullScreen);
}

void AlertScreen::add_action(std::string title, AlertActionStyle style, std::function<void()> handler) {
    m_actions.push_back({std::move(title), style, std::move(handler)});
}

Button* AlertScreen::action_button(std::size_t index) {
    load_view_if_needed();
    return index < m_buttons.size() ? m_buttons[index].get() : nullptr;
}

void AlertScreen::load_view() {
    Rect bounds = ui().window().bounds();
    auto dimming = std::make_shared<View>(bounds);
    dimming->set_background_color(Color{0, 0, 0, 0.4});

    double text_height = 80;
    double height = text_height + kButtonHeight * static_cast<double>(m_actions.size());
    auto box = std::make_shared<View>(
        Rect{(bounds.width() - kBoxWidth) / 2, (bounds.height() - height) / 2, kBoxWidth, height});
    box->set_class_name("AlertBox");
    box->set_background_color(Color::white());
    box->set_corner_radius(13);
    box->set_clips_to_bounds(true);

    auto title = std::make_shared<Label>(Rect{16, 16, kBoxWidth - 32, 22});
    title->set_text(this->title());
    title->set_alignment(TextAlignment::Center);
    box->add_subview(title);
    auto message = std::make_shared<Label>(Rect{16, 40, kBoxWidth - 32, 36});
    message->set_text(m_message);
    message->set_font_size(13);
    message->set_number_of_lines(0);
    message->set_alignment(TextAlignment::Center);
    box->add_subview(message);

    m_buttons.clear();
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        auto button = std::make_shared<Button>(
            ButtonType::System,
            Rect{0, text_height + kButtonHeight * static_cast<double>(i), kBoxWidth, kButtonHeight});
        button->set_title(m_actions[i].title);
        button->set_font_size(m_actions[i].style == AlertActionStyle::Cancel ? 17 : 16);
        if (m_actions[i].style == AlertActionStyle::Destructive) {
            button->set_title_color(Color{1, 0.23, 0.19, 1});
        }
        std::weak_ptr<Screen> weak_self = weak_from_this();
        button->add_target(this, "choose", ControlEvent::TouchUpInside, [this, weak_self, i](Control&) {
            if (auto self = weak_self.lock()) {
                choose(i);
            }
        });
        box->add_subview(button);
        m_buttons.push_back(std::move(button));
    }
    dimming->add_subview(box);
    set_view(dimming);
}

void AlertScreen::choose(std::size_t index) {
    if (m_chosen || index >= m_actions.size()) {
        return;
    }
    m_chosen = true;
    auto protector = shared_from_this();
    auto handler = m_actions[index].handler;
    dismiss(true, [protector, handler] {
        if (handler) {
            handler();
        }
    });
}

bool AlertScreen::back_action() {
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        if (m_actions[i].style == AlertActionStyle::Cancel) {
            choose(i);
            return true;
        }
    }
    return false;
}

} // namespace vz
