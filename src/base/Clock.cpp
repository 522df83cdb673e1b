/*
 * Gives the process one static Clock that reads wall time in milliseconds and a monotonic time
 * that keeps counting through suspend.
 */
#include "base/Clock.h"

#include <ctime>

namespace vz {
namespace {

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // Sub-millisecond digits are dropped, e.g. 2 s and 345678901 ns give 2345 ms.
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    double monotonic_seconds() const override {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
};

} // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

} // namespace vz
