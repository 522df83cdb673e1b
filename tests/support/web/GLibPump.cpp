#include "web/GLibPump.h"

namespace vz::test {

bool pump_glib_until(GLibLoop& loop, const std::function<bool()>& condition,
                     std::chrono::milliseconds deadline) {
    Timer wake(loop, 20, Repeat::Yes, [] {}); // iterate() never sleeps past a check
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        loop.iterate(true);
    }
    return true;
}

} // namespace vz::test
