#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

#include <map>
#include <optional>
#include <string>

namespace vz {

enum class ButtonType { Custom, System };

// A control with a title, a title colour, an image and a background image per control state.
// A state without its own value shows the normal state's.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, Rect frame = {});

    [[nodiscard]] ButtonType type() const { return m_type; }

    void set_title(std::string title, ControlState state = ControlStates::Normal);
    void set_title_color(const Color& color, ControlState state = ControlStates::Normal);
    void set_image(std::optional<Image> image, ControlState state = ControlStates::Normal);
    void set_background_image(std::optional<Image> image, ControlState state = ControlStates::Normal);

    [[nodiscard]] std::optional<std::string> title_for(ControlState state) const;
    [[nodiscard]] std::optional<Color> title_color_for(ControlState state) const;
    [[nodiscard]] std::optional<Image> image_for(ControlState state) const;
    [[nodiscard]] std::optional<Image> background_image_for(ControlState state) const;

    // What the button shows now, for its current state.
    [[nodiscard]] std::string current_title() const;
    [[nodiscard]] Color current_title_color() const;
    [[nodiscard]] std::optional<Image> current_image() const;
    [[nodiscard]] std::optional<Image> current_background_image() const;

    [[nodiscard]] double font_size() const { return m_font_size; }
    void set_font_size(double size) { m_font_size = size; }
    [[nodiscard]] bool adjusts_font_size_to_fit_width() const { return m_adjusts_font_size; }
    void set_adjusts_font_size_to_fit_width(bool adjusts) { m_adjusts_font_size = adjusts; }

private:
    ButtonType m_type;
    std::map<ControlState, std::string> m_titles;
    std::map<ControlState, Color> m_title_colors;
    std::map<ControlState, Image> m_images;
    std::map<ControlState, Image> m_background_images;
    double m_font_size{15};
    bool m_adjusts_font_size{false};
};

} // namespace vz
