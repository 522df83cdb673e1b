/*
 * Wraps a slider and a thin buffered-progress bar in one view, and passes the slider's range and
 * value calls straight to the slider. The playable duration is stored apart and reaches the bar
 * only when updatePlayableUI divides it by the slider's maximum. Hit testing widens the slider's
 * touch band beyond the view, but only while the control is visible and enabled.
 */
#include "player/PlayerProgressView.h"

#include "platform/ui/ProgressBar.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Slider.h"

#include <cmath>

namespace vz {

PlayerProgressView::PlayerProgressView(Resources& resources, Rect frame)
    : View(frame), m_progressView(std::make_shared<ProgressBar>()), m_sliderView(std::make_shared<Slider>()) {
    set_class_name("PlayerProgressView");
    m_sliderView->set_minimum_track_image(resources.image("slider_track"));
    m_sliderView->set_maximum_track_image(resources.image("slider_background"));
    m_sliderView->set_thumb_image(resources.image("slider_point"));
    add_subview(m_progressView);
    add_subview(m_sliderView);
}

// The slider fills the view, and the 2 pt bar is centred vertically: in a 40 pt tall view it sits
// at y + 19.
void PlayerProgressView::layout_subviews() {
    const Rect own = bounds();
    m_sliderView->set_frame(own);
    constexpr double kBarHeight = 2;
    m_progressView->set_frame(Rect{own.x(), own.y() + (own.height() - kBarHeight) / 2, own.width(), kBarHeight});
}

float PlayerProgressView::maximumValue() const {
    return m_sliderView->maximum_value();
}

void PlayerProgressView::setMaximumValue(float value) {
    m_sliderView->set_maximum_value(value);
}

float PlayerProgressView::minimumValue() const {
    return m_sliderView->minimum_value();
}

void PlayerProgressView::setMinimumValue(float value) {
    m_sliderView->set_minimum_value(value);
}

float PlayerProgressView::value() const {
    return m_sliderView->value();
}

void PlayerProgressView::setValue(float value) {
    m_sliderView->set_value(value);
}

void PlayerProgressView::updatePlayableUI() {
    const float maximum = m_sliderView->maximum_value();
    // A zero maximum, as when the duration is not yet known, would divide by zero, so the bar
    // keeps its last progress. With a cache of 30 and a maximum of 120 the bar shows 0.25.
    if (std::fabs(maximum) <= 0.00001F) {
        return;
    }
    m_progressView->set_progress(m_cacheValue / maximum);
}

Rect PlayerProgressView::touch_area(const Rect& rect) {
    // The top moves up by 30 and the height grows by 40. A 10 pt tall rect at y 0 then spans y −30
    // to 20, which is 30 above and 10 below.
    return Rect{rect.x(), rect.y() - kGrowth - kLift, rect.width(), rect.height() + 2 * kGrowth};
}

bool PlayerProgressView::takes_touches() const {
    return !effectively_hidden() && user_interaction_enabled() && !m_sliderView->hidden() &&
           m_sliderView->user_interaction_enabled();
}

View* PlayerProgressView::hit_test(Point point) {
    // A hidden or disabled control must not catch touches in the band around it.
    if (takes_touches() && touch_area(bounds()).contains(point)) {
        return m_sliderView.get();
    }
    return View::hit_test(point);
}

} // namespace vz
