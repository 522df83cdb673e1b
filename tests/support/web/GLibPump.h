#pragma once

#include "base/GLibLoop.h"

#include <chrono>
#include <functional>

namespace vz::test {

// Runs the GLib loop (and with it the web engine) until the condition holds; false when the
// deadline passes first. The deadline only keeps a broken test from hanging: on a machine busy
// with other work, starting a web engine and its first page can take most of a minute.
[[nodiscard]] bool pump_glib_until(GLibLoop& loop, const std::function<bool()>& condition,
                                   std::chrono::milliseconds deadline = std::chrono::minutes(2));

} // namespace vz::test
