/*
 * Fails a tap as soon as the finger strays more than kAllowableMovement from its start, measured
 * in window coordinates. At the end, the tap also fails if it lasted longer than kMaxDurationMs.
 * Otherwise, lifting the finger recognizes it.
 */
#include "platform/ui/TapRecognizer.h"

#include <cmath>

namespace vz {

void TapRecognizer::touches_began(const Touch& touch) {
    m_start = touch.window_location;
    m_start_ms = touch.timestamp_ms;
}

bool TapRecognizer::moved_too_far(const Touch& touch) const {
    return std::hypot(touch.window_location.x - m_start.x, touch.window_location.y - m_start.y) >
           kAllowableMovement;
}

void TapRecognizer::touches_moved(const Touch& touch) {
    if (moved_too_far(touch)) {
        set_state(GestureState::Failed);
    }
}

void TapRecognizer::touches_ended(const Touch& touch) {
    // For example, a touch down at 0 ms and up at 600 ms, without moving, fails on time alone.
    if (moved_too_far(touch) || touch.timestamp_ms - m_start_ms > kMaxDurationMs) {
        set_state(GestureState::Failed);
        return;
    }
    set_state(GestureState::Recognized);
}

void TapRecognizer::touches_cancelled(const Touch&) {
    set_state(GestureState::Failed);
}

} // namespace vz
