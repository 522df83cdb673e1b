/*
 * Each touch phase the recognizer receives goes to the matching callback if it is set. A phase
 * whose callback is empty is dropped without effect.
 */
#include "platform/ui/TouchObserver.h"

namespace vz {

void TouchObserver::touches_began(const Touch& touch) {
    if (on_began) {
        on_began(touch);
    }
}

void TouchObserver::touches_moved(const Touch& touch) {
    if (on_moved) {
        on_moved(touch);
    }
}

void TouchObserver::touches_ended(const Touch& touch) {
    if (on_ended) {
        on_ended(touch);
    }
}

void TouchObserver::touches_cancelled(const Touch& touch) {
    if (on_cancelled) {
        on_cancelled(touch);
    }
}

} // namespace vz
