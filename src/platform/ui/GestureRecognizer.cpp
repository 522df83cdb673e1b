/*
 * Implements the base state machine for recognizers. deliver passes each touch to a phase hook
 * only while takes_touches holds. Subclasses move the state with set_state, and reset returns it
 * to Possible before the next sequence.
 */
#include "platform/ui/GestureRecognizer.h"

namespace vz {

void GestureRecognizer::set_enabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        // A gesture under way is cancelled through set_state, so on_action hears of it. A Possible
        // one is failed directly, so on_action is not called.
        if (m_state == GestureState::Began || m_state == GestureState::Changed) {
            set_state(GestureState::Cancelled);
        } else if (m_state == GestureState::Possible) {
            m_state = GestureState::Failed;
        }
    }
}

void GestureRecognizer::deliver(const Touch& touch) {
    if (!takes_touches()) {
        return;
    }
    // The touch is stored before dispatch, so location_in reports the touch being handled.
    m_last_touch = touch;
    switch (touch.phase) {
    case TouchPhase::Began:
        touches_began(touch);
        break;
    case TouchPhase::Moved:
        touches_moved(touch);
        break;
    case TouchPhase::Ended:
        touches_ended(touch);
        break;
    case TouchPhase::Cancelled:
        touches_cancelled(touch);
        break;
    }
}

void GestureRecognizer::reset() {
    m_state = GestureState::Possible;
    did_reset();
}

void GestureRecognizer::set_state(GestureState state) {
    m_state = state;
    if (state != GestureState::Possible && state != GestureState::Failed && on_action) {
        on_action(*this);
    }
}

} // namespace vz
