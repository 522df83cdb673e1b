/*
 * Builds a view with a slider tied both ways to the system volume and a route button at its right.
 * The slider's actions write its value to the system volume. The volume's external changes are
 * pushed into the slider through on_external_change. Layout gives the shown button a fixed width
 * and the slider the rest.
 */
#include "platform/device/SystemVolumeView.h"

#include "platform/device/SystemVolume.h"
#include "platform/ui/Slider.h"

#include <algorithm>

namespace vz {

namespace {
constexpr double kRouteButtonWidth = 30;
constexpr double kHeight = 34;
} // namespace

SystemVolumeView::SystemVolumeView(SystemVolume& volume, Rect frame) : View(frame), m_volume(volume) {
    set_class_name("MPVolumeView");
    m_slider = std::make_shared<Slider>();
    m_slider->set_class_name(kSliderClassName);
    m_slider->set_maximum_value(volume.maximum());
    m_slider->set_value(volume.value());
    m_slider->add_target(
        this, "apply_volume", ControlEvent::TouchUpInside | ControlEvent::ValueChanged,
        // The system volume outlives the view, and the slider may outlive it too.
        [&volume](Control& sender) { volume.set_value(static_cast<Slider&>(sender).value()); });
    m_route_button = std::make_shared<View>();
    m_route_button->set_class_name("MPRouteButton");
    add_subview(m_slider);
    add_subview(m_route_button);
    // The closure holds the slider weakly, so it outlives this view harmlessly.
    std::weak_ptr<Slider> weak_slider = m_slider;
    // Assigned, not added, so the newest view replaces any earlier handler.
    m_volume.on_external_change = [weak_slider](float value) {
        if (auto slider = weak_slider.lock()) {
            slider->set_value(value);
        }
    };
}

bool SystemVolumeView::shows_volume_slider() const {
    return !m_slider->hidden();
}

void SystemVolumeView::set_shows_volume_slider(bool shows) {
    m_slider->set_hidden(!shows);
    if (shows) {
        // Re-reads the volume so the slider shows the current value when it appears.
        m_slider->set_value(m_volume.value());
    }
}

bool SystemVolumeView::shows_route_button() const {
    return !m_route_button->hidden();
}

void SystemVolumeView::set_shows_route_button(bool shows) {
    m_route_button->set_hidden(!shows);
    set_needs_layout();
}

Size SystemVolumeView::size_that_fits(Size limit) const {
    return {limit.width, kHeight};
}

void SystemVolumeView::layout_subviews() {
    Rect b = bounds();
    double route = m_route_button->hidden() ? 0 : kRouteButtonWidth;
    // With bounds 320 wide and the button shown, the slider spans 0..290 and the button 290..320;
    // with it hidden the slider spans all 320 and the button has zero width.
    m_slider->set_frame({0, 0, std::max(0.0, b.width() - route), b.height()});
    m_route_button->set_frame({b.width() - route, 0, route, b.height()});
}

} // namespace vz
