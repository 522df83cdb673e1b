/*
 * Forwards the observer's four touch callbacks to a weakly held delegate, passing each point in
 * the coordinates of the view the touch was delivered to; once the delegate is gone, the callbacks
 * do nothing.
 */
#include "player/customGesture.h"

#include "platform/ui/View.h"

namespace vz {

// Every call replaces all four callbacks, so only the last delegate set gets the touches.
void customGesture::setDelegrate(std::weak_ptr<CustomGestureDelegate> delegate) {
    on_began = [delegate](const Touch& touch) {
        if (auto receiver = delegate.lock()) {
            receiver->startTouch(touch.location_in(touch.view));
        }
    };
    on_moved = [delegate](const Touch& touch) {
        if (auto receiver = delegate.lock()) {
            receiver->moved(touch.location_in(touch.view));
        }
    };
    on_ended = [delegate](const Touch& touch) {
        if (auto receiver = delegate.lock()) {
            receiver->touchEnd(touch.location_in(touch.view));
        }
    };
    on_cancelled = [delegate](const Touch&) {
        if (auto receiver = delegate.lock()) {
            receiver->touchCancelled();
        }
    };
}

} // namespace vz
