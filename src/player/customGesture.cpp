#include "player/customGesture.h"

#include "platform/ui/View.h"

namespace vz {

void customGesture::touches_began(const Touch& touch) {
    if (auto delegate = m_delegrate1.lock()) {
        delegate->startTouch(touch.location_in(touch.view));
    }
}

void customGesture::touches_moved(const Touch& touch) {
    if (auto delegate = m_delegrate1.lock()) {
        delegate->moved(touch.location_in(touch.view));
    }
}

void customGesture::touches_ended(const Touch& touch) {
    if (auto delegate = m_delegrate1.lock()) {
        delegate->touchEnd(touch.location_in(touch.view));
    }
}

void customGesture::touches_cancelled(const Touch&) {
    if (auto delegate = m_delegrate1.lock()) {
        delegate->touchCancelled();
    }
}

} // namespace vz
