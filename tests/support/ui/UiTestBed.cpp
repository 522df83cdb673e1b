#include "UiTestBed.h"

namespace vz::test {

UiTestBed::UiTestBed() {
    // Segues of the app's main interface file; the screens come from each test's factories.
    (void)ui.screens().load_segues("Main");
}

void UiTestBed::tap(Point at, std::int64_t hold_ms) {
    window().touch_began(at);
    loop.advance(hold_ms);
    window().touch_ended(at);
}

void UiTestBed::drag(const std::vector<Point>& path, std::int64_t step_ms) {
    if (path.empty()) {
        return;
    }
    window().touch_began(path.front());
    for (std::size_t i = 1; i < path.size(); ++i) {
        loop.advance(step_ms);
        window().touch_moved(path[i]);
    }
    window().touch_ended(path.back());
}

} // namespace vz::test
