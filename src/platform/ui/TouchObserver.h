#pragma once

#include "platform/ui/GestureRecognizer.h"

#include <functional>

namespace vz {

// Hands on the raw touches of its view and never claims them: the view, its controls and the
// other recognizers see the same touches. A cancelled sequence reaches only on_cancelled.
class TouchObserver : public GestureRecognizer {
public:
    std::function<void(const Touch&)> on_began;
    std::function<void(const Touch&)> on_moved;
    std::function<void(const Touch&)> on_ended;
    std::function<void(const Touch&)> on_cancelled;

protected:
    void touches_began(const Touch& touch) override;
    void touches_moved(const Touch& touch) override;
    void touches_ended(const Touch& touch) override;
    void touches_cancelled(const Touch& touch) override;
};

} // namespace vz
