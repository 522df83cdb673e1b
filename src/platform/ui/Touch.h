#pragma once

#include "platform/ui/Geometry.h"

#include <cstdint>

namespace vz {

class View;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// The one finger the toolkit follows, as the window delivers it.
struct Touch {
    Point window_location;
    Point previous_window_location;
    TouchPhase phase{TouchPhase::Began};
    // The view that the touch began on; it keeps the touch until the sequence ends.
    View* view{nullptr};
    std::int64_t timestamp_ms{0};

    [[nodiscard]] Point location_in(const View* target) const;
    [[nodiscard]] Point previous_location_in(const View* target) const;
};

} // namespace vz
