#pragma once

#include <cstdint>

namespace vz {

// Wall and monotonic time. The app reads the system clock; tests inject a virtual one.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970.
    [[nodiscard]] virtual std::int64_t now_ms() const = 0;
    // Seconds since boot, with fraction.
    [[nodiscard]] virtual double monotonic_seconds() const = 0;
};

// The process's real clock: CLOCK_REALTIME and CLOCK_BOOTTIME.
[[nodiscard]] Clock& system_clock();

} // namespace vz
