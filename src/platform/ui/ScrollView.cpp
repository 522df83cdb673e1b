/*
 * Scrolls by moving the bounds origin, so the content offset is the bounds' y, clamped to between
 * 0 and content height minus view height. A touch turns into a drag once it strays more than
 * kTapSlop from its start. After that, each move shifts the offset by the finger's last vertical
 * step.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace vz {

namespace {
constexpr double kTapSlop = 10;
}

ScrollView::ScrollView(Rect frame) : View(frame) {
    set_class_name("ScrollView");
    set_clips_to_bounds(true);
}

void ScrollView::set_content_height(double height) {
    m_content_height = std::max(0.0, height);
    // Re-clamps the current offset to the new height: with content 300 high in a 400-high view,
    // any offset is pulled back to 0.
    set_content_offset(content_offset());
}

void ScrollView::set_content_offset(double offset) {
    double most = std::max(0.0, m_content_height - bounds().height());
    set_bounds_origin({0, std::clamp(offset, 0.0, most)});
}

void ScrollView::touches_began(const Touch& touch) {
    m_touch_start = touch.window_location;
    m_dragging = false;
}

void ScrollView::touches_moved(const Touch& touch) {
    // Window coordinates: the content moves under the finger while it scrolls.
    Point at = touch.window_location;
    Point before = touch.previous_window_location;
    if (std::hypot(at.x - m_touch_start.x, at.y - m_touch_start.y) > kTapSlop) {
        m_dragging = true;
    }
    if (m_dragging) {
        // The offset drops by the finger's step, so a finger moving down 5 points lowers the
        // offset by 5 and the content follows it.
        set_content_offset(content_offset() - (at.y - before.y));
    }
}

void ScrollView::touches_cancelled(const Touch&) {
    m_dragging = false;
}

} // namespace vz
