/*
 * Stores a button's title, title colour, image and background image per control state in maps. The
 * current_ methods look these up for the control's present state through value_for_state. That
 * lookup tries the exact state, then its disabled, selected or highlighted part, then normal.
 * Images can be cleared with an empty optional; titles and colours can only be set.
 */
#include "platform/ui/Button.h"

namespace vz {

Button::Button(ButtonType type, Rect frame) : Control(frame), m_type(type) {
    set_class_name("Button");
}

void Button::set_title(std::string title, ControlState state) {
    // Any string is stored, even an empty one. An empty title for a state therefore hides the
    // normal title rather than falling back to it.
    m_titles[state] = std::move(title);
}

void Button::set_title_color(const Color& color, ControlState state) {
    m_title_colors[state] = color;
}

void Button::set_image(std::optional<Image> image, ControlState state) {
    set_value_for_state(m_images, std::move(image), state);
}

void Button::set_background_image(std::optional<Image> image, ControlState state) {
    set_value_for_state(m_background_images, std::move(image), state);
}

std::optional<std::string> Button::title_for(ControlState state) const {
    return value_for_state(m_titles, state);
}

std::optional<Color> Button::title_color_for(ControlState state) const {
    return value_for_state(m_title_colors, state);
}

std::optional<Image> Button::image_for(ControlState state) const {
    return value_for_state(m_images, state);
}

std::optional<Image> Button::background_image_for(ControlState state) const {
    return value_for_state(m_background_images, state);
}

std::string Button::current_title() const {
    // With no title for the state or for normal, the button shows an empty string.
    return title_for(state()).value_or("");
}

Color Button::current_title_color() const {
    if (auto color = title_color_for(state())) {
        return *color;
    }
    // System buttons take the tint; custom ones draw white titles.
    if (m_type == ButtonType::System) {
        // A system button without a tint colour falls back to this fixed colour.
        return tint_color().value_or(Color{0, 0.48, 1, 1});
    }
    return Color::white();
}

std::optional<Image> Button::current_image() const {
    return image_for(state());
}

std::optional<Image> Button::current_background_image() const {
    return background_image_for(state());
}

} // namespace vz
