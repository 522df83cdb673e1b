#pragma once

namespace vz {

// The app's own output volume, 0.0 (silent) to 1.0 (full), applied by every sound the engine
// plays on top of the system volume. Thread-safe; values outside the range are clamped and a
// value that is not a number is ignored.
void set_app_output_volume(float volume);
[[nodiscard]] float app_output_volume();

} // namespace vz
