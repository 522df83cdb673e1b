/*
 * Keeps a float value clamped to a minimum and maximum and maps horizontal drags onto it.
 * begin_tracking records the drag's start x and the value at that moment. Each later point sets
 * the value from that start, plus the finger's travel as a fraction of the bounds width, times the
 * range. Track and thumb images are stored per control state through Control's helpers.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

namespace vz {

Slider::Slider(Rect frame) : Control(frame) {
    set_class_name("Slider");
}

void Slider::set_minimum_value(float minimum) {
    m_minimum = minimum;
    // Raising the minimum above the maximum drags the maximum along, so the minimum never exceeds
    // it; set_value then pulls the value inside.
    m_maximum = std::max(m_maximum, minimum);
    set_value(m_value);
}

void Slider::set_maximum_value(float maximum) {
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    set_value(m_value);
}

void Slider::set_value(float value) {
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void Slider::set_minimum_track_image(std::optional<Image> image, ControlState state) {
    set_value_for_state(m_minimum_track, std::move(image), state);
}

void Slider::set_maximum_track_image(std::optional<Image> image, ControlState state) {
    set_value_for_state(m_maximum_track, std::move(image), state);
}

void Slider::set_thumb_image(std::optional<Image> image, ControlState state) {
    set_value_for_state(m_thumb, std::move(image), state);
}

std::optional<Image> Slider::minimum_track_image(ControlState state) const {
    return value_for_state(m_minimum_track, state);
}

std::optional<Image> Slider::maximum_track_image(ControlState state) const {
    return value_for_state(m_maximum_track, state);
}

std::optional<Image> Slider::thumb_image(ControlState state) const {
    return value_for_state(m_thumb, state);
}

void Slider::begin_tracking(Point point) {
    m_drag_start_x = point.x;
    m_drag_start_value = m_value;
    m_changed_during_drag = false;
}

void Slider::continue_tracking(Point point) {
    drag_to(point, m_continuous);
}

void Slider::end_tracking(Point point) {
    drag_to(point, m_continuous);
    // A non-continuous slider reports once, here, and only if the drag changed the value at some
    // point.
    if (!m_continuous && m_changed_during_drag) {
        send_actions(ControlEvent::ValueChanged);
    }
}

void Slider::drag_to(Point point, bool report) {
    double width = bounds().width();
    // A zero-width slider has no track to map onto, and skipping here avoids a division by zero.
    if (width <= 0) {
        return;
    }
    double span = static_cast<double>(m_maximum) - m_minimum;
    float before = m_value;
    // Computed from the drag start, not step by step: with a range of 0 to 1 and a width of 200, a
    // finger 50 points right of its start gives start value + 0.25, then clamped.
    set_value(static_cast<float>(m_drag_start_value + (point.x - m_drag_start_x) / width * span));
    if (m_value != before) {
        m_changed_during_drag = true;
        if (report) {
            send_actions(ControlEvent::ValueChanged);
        }
    }
}

} // namespace vz
