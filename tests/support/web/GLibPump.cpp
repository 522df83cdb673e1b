#include "web/GLibPump.h"

#include <glib.h>

namespace vz::test {

bool pump_glib_until(GLibLoop& loop, const std::function<bool()>& condition,
                     std::chrono::milliseconds deadline) {
    // Wakes iterate() now and then, so that it never sleeps past a check. The wake-up waits below
    // everything else: a check that takes longer than its period (reading a picture back) must
    // not keep GTK's layout and painting, which run below the default priority, from their turn.
    GSource* wake = g_timeout_source_new(20);
    g_source_set_priority(wake, G_PRIORITY_LOW);
    g_source_set_callback(
        wake, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(wake, loop.context());
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool held = false;
    while (!(held = condition())) {
        if (std::chrono::steady_clock::now() > end) {
            break;
        }
        loop.iterate(true);
    }
    g_source_destroy(wake);
    g_source_unref(wake);
    return held;
}

} // namespace vz::test
