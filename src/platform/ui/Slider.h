#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

#include <map>
#include <optional>

namespace vz {

// A value between a minimum and a maximum, dragged by its thumb. A drag moves the value by the
// distance the finger travels across the track and sends value-changed on each change; the touch
// ends with touch-up-inside, touch-up-outside or cancel (ControlEvent::Released covers all three).
// A value set from code sends nothing.
class Slider : public Control {
public:
    explicit Slider(Rect frame = {});

    [[nodiscard]] float minimum_value() const { return m_minimum; }
    [[nodiscard]] float maximum_value() const { return m_maximum; }
    [[nodiscard]] float value() const { return m_value; }
    // The value is kept inside [minimum, maximum]; changing a bound pulls it in.
    void set_minimum_value(float minimum);
    void set_maximum_value(float maximum);
    void set_value(float value);
    // Whether a drag reports every change (true) or only its end.
    [[nodiscard]] bool continuous() const { return m_continuous; }
    void set_continuous(bool continuous) { m_continuous = continuous; }

    // Images of the three parts: the track left of the thumb, the track right of it, the thumb.
    void set_minimum_track_image(std::optional<Image> image, ControlState state = ControlStates::Normal);
    void set_maximum_track_image(std::optional<Image> image, ControlState state = ControlStates::Normal);
    void set_thumb_image(std::optional<Image> image, ControlState state = ControlStates::Normal);
    [[nodiscard]] std::optional<Image> minimum_track_image(ControlState state = ControlStates::Normal) const;
    [[nodiscard]] std::optional<Image> maximum_track_image(ControlState state = ControlStates::Normal) const;
    [[nodiscard]] std::optional<Image> thumb_image(ControlState state = ControlStates::Normal) const;

protected:
    void begin_tracking(Point point) override;
    void continue_tracking(Point point) override;
    void end_tracking(Point point) override;

private:
    void drag_to(Point point, bool report);

    float m_minimum{0};
    float m_maximum{1};
    float m_value{0};
    bool m_continuous{true};
    double m_drag_start_x{0};
    float m_drag_start_value{0};
    bool m_changed_during_drag{false};
    std::map<ControlState, Image> m_minimum_track;
    std::map<ControlState, Image> m_maximum_track;
    std::map<ControlState, Image> m_thumb;
};

} // namespace vz
