#pragma once

#include "platform/ui/GestureRecognizer.h"

#include <cstdint>

namespace vz {

// A single tap: the finger lifts within max_duration_ms of touching down and has not moved more
// than allowable_movement from where it started. A pan or a long press therefore is no tap.
class TapRecognizer : public GestureRecognizer {
public:
    static constexpr double kAllowableMovement = 10.0;
    static constexpr std::int64_t kMaxDurationMs = 500;

    [[nodiscard]] bool yields_to_controls() const override { return true; }

protected:
    void touches_began(const Touch& touch) override;
    void touches_moved(const Touch& touch) override;
    void touches_ended(const Touch& touch) override;
    void touches_cancelled(const Touch& touch) override;

private:
    [[nodiscard]] bool moved_too_far(const Touch& touch) const;

    Point m_start;
    std::int64_t m_start_ms{0};
};

} // namespace vz
