#include "player/TouchOptimizationView.h"

#include "player/PlayerProgressView.h"

namespace vz {

TouchOptimizationView::TouchOptimizationView(Rect frame) : View(frame) {
    set_class_name("TouchOptimizationView");
}

View* TouchOptimizationView::hit_test(Point point) {
    // The band only counts while the progress control is on screen and takes touches; auto-hide
    // leaves the flag on, and an invisible slider must not swallow taps near the bottom.
    if (m_optimizationFlag && m_progressView && m_progressView->superview() != nullptr &&
        m_progressView->is_descendant_of(*this) && m_progressView->takes_touches() && !hidden() &&
        user_interaction_enabled()) {
        const Rect frame = m_progressView->convert_rect_to(m_progressView->bounds(), this);
        if (PlayerProgressView::touch_area(frame).contains(point)) {
            return m_progressView->hit_test(m_progressView->convert_point_from(point, this));
        }
    }
    return View::hit_test(point);
}

} // namespace vz
