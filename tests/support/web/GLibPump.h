#pragma once

#include "base/GLibLoop.h"

#include <chrono>
#include <functional>

namespace vz::test {

// Runs the GLib loop (and with it the web engine) until the condition holds; false when the
// deadline passes first.
[[nodiscard]] bool pump_glib_until(GLibLoop& loop, const std::function<bool()>& condition,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(30));

} // namespace vz::test
