#pragma once

#include "base/ManualLoop.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vz::test {

// The toolkit on a manual loop with virtual time, in a phone-sized window, with the app's own
// resources and segues. Touches go in through the window, in window coordinates.
struct UiTestBed {
    ManualLoop loop;
    UiContext ui{loop, Size{390, 844}};

    UiTestBed();

    Window& window() { return ui.window(); }
    // Runs posted work (layout passes among it) without moving time.
    void settle() { loop.run_until_idle(); }
    // Moves virtual time on, running timers and animations that fall due.
    void advance(std::int64_t ms) { loop.advance(ms); }

    // A finger down and up at one point, held for hold_ms of virtual time.
    void tap(Point at, std::int64_t hold_ms = 50);
    // A finger down at the first point, moved through the others one step each, and lifted at the last.
    void drag(const std::vector<Point>& path, std::int64_t step_ms = 16);
};

} // namespace vz::test
