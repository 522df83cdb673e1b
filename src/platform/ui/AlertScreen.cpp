/*
 * Builds the alert's view tree on load: a dimming container, a rounded white box, a scroll view
 * holding the title and message labels, and one button per action stacked below them. layout sizes
 * the texts, limits their height to what the window allows, and centres the box. A tap reaches
 * choose, which dismisses the alert once and runs the chosen handler only after dismissal
 * completes. A back action picks the first cancel action.
 */
#include "platform/ui/AlertScreen.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace vz {

namespace {
// Fixed box width and height of each button row.
constexpr double kBoxWidth = 270;
constexpr double kButtonHeight = 44;
// Room around the texts inside the box, and between the box and the window's edges.
constexpr double kTextInset = 16;
constexpr double kTextTop = 20;
constexpr double kTextGap = 4;
constexpr double kTextBottom = 20;
constexpr double kWindowMargin = 16;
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
    // layout is passed as the container's callback, so the box is placed again whenever the
    // container calls it.
    auto dimming = make_container_view([this] { layout(); });
    dimming->set_background_color(Color{0, 0, 0, 0.4});

    m_box = std::make_shared<View>();
    m_box->set_class_name("AlertBox");
    m_box->set_background_color(Color::white());
    m_box->set_corner_radius(13);
    m_box->set_clips_to_bounds(true);

    m_texts = std::make_shared<ScrollView>();
    m_title_label = std::make_shared<Label>();
    m_title_label->set_text(title());
    m_title_label->set_number_of_lines(0);
    m_title_label->set_alignment(TextAlignment::Center);
    m_texts->add_subview(m_title_label);
    m_message_label = std::make_shared<Label>();
    m_message_label->set_text(m_message);
    m_message_label->set_font_size(13);
    m_message_label->set_number_of_lines(0);
    m_message_label->set_alignment(TextAlignment::Center);
    m_texts->add_subview(m_message_label);
    m_box->add_subview(m_texts);

    // Buttons are cleared so that m_buttons[i] always matches m_actions[i], even if the view is
    // loaded again.
    m_buttons.clear();
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        auto button = std::make_shared<Button>(ButtonType::System);
        button->set_title(m_actions[i].title);
        // Cancel titles get 17, others 16; destructive actions also get a red title.
        button->set_font_size(m_actions[i].style == AlertActionStyle::Cancel ? 17 : 16);
        if (m_actions[i].style == AlertActionStyle::Destructive) {
            button->set_title_color(Color{1, 0.23, 0.19, 1});
        }
        // The closure lives in the button, which the screen owns. Capturing a shared pointer to
        // the screen would keep it alive forever, so the closure captures a weak one, and a tap
        // after the screen is gone does nothing.
        std::weak_ptr<Screen> weak_self = weak_from_this();
        button->add_target(this, "choose", ControlEvent::TouchUpInside, [this, weak_self, i](Control&) {
            if (auto self = weak_self.lock()) {
                choose(i);
            }
        });
        m_box->add_subview(button);
        m_buttons.push_back(std::move(button));
    }
    dimming->add_subview(m_box);
    layout();
}

void AlertScreen::layout() {
    // The texts take the height they need, and the box grows with them until it meets the
    // window's edges; beyond that the texts scroll above the buttons.
    const double text_width = kBoxWidth - 2 * kTextInset;
    // A zero height means no height limit, so each label reports the height it needs at the text
    // width of 270 - 2*16 = 238.
    const Size title = m_title_label->size_that_fits({text_width, 0});
    const Size message = m_message_label->size_that_fits({text_width, 0});
    m_title_label->set_frame({kTextInset, kTextTop, text_width, title.height});
    // The 4-point gap appears only when both texts take up room.
    const double gap = title.height > 0 && message.height > 0 ? kTextGap : 0;
    m_message_label->set_frame({kTextInset, kTextTop + title.height + gap, text_width, message.height});
    // Example: a title 20 high and a message 32 high give title y 20 and message y 20+20+4 = 44.
    // The message ends at 76, so the content height is 76+20 = 96.
    const double content_height = m_message_label->frame().max_y() + kTextBottom;

    const Rect area = view().bounds().inset_by(ui().window().safe_area_insets());
    const double buttons_height = kButtonHeight * static_cast<double>(m_buttons.size());
    // Example: an area 600 high with two buttons leaves 600-32-88 = 480 for the texts. Content of
    // 96 then fits, and the box is 96+88 = 184 high, placed (600-184)/2 = 208 below the area's
    // top. Taller content is cut to 480 and scrolls. The result never drops below zero.
    const double most = std::max(0.0, area.height() - 2 * kWindowMargin - buttons_height);
    const double text_height = std::min(content_height, most);
    m_texts->set_frame({0, 0, kBoxWidth, text_height});
    m_texts->set_content_height(content_height);
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->set_frame(
            {0, text_height + kButtonHeight * static_cast<double>(i), kBoxWidth, kButtonHeight});
    }
    const double height = text_height + buttons_height;
    m_box->set_frame({area.x() + (area.width() - kBoxWidth) / 2, area.y() + (area.height() - height) / 2,
                      kBoxWidth, height});
}

void AlertScreen::choose(std::size_t index) {
    // m_chosen makes later taps, including ones during dismissal, do nothing; an out-of-range
    // index is ignored.
    if (m_chosen || index >= m_actions.size()) {
        return;
    }
    m_chosen = true;
    // The protector keeps the alert alive until the completion runs. The handler is copied so the
    // completion does not read m_actions.
    auto protector = shared_from_this();
    auto handler = m_actions[index].handler;
    dismiss(true, [protector, handler] {
        if (handler) {
            handler();
        }
    });
}

bool AlertScreen::back_action() {
    // Only the first Cancel action is chosen. With none, false lets the caller handle back itself.
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        if (m_actions[i].style == AlertActionStyle::Cancel) {
            choose(i);
            return true;
        }
    }
    return false;
}

} // namespace vz
