#pragma once

#include "platform/ui/TouchObserver.h"

#include <memory>

namespace vz {

// The receiver of the raw touch points: the controls' pan and long-press logic.
class CustomGestureDelegate {
public:
    virtual ~CustomGestureDelegate() = default;
    virtual void startTouch(Point point) = 0;
    virtual void moved(Point point) = 0;
    virtual void touchEnd(Point point) = 0;
    // The system took the touch away: end what the touch started, without acting on it.
    virtual void touchCancelled() = 0;
};

// Hands the raw touch points on to the controls and never claims the touches, so the views and
// the other recognizers see them as if it were not there. Each point is in the coordinates of the
// view the touch was delivered to.
class customGesture : public TouchObserver {
public:
    void setDelegrate(std::weak_ptr<CustomGestureDelegate> delegate);
};

} // namespace vz
