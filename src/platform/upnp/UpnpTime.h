#pragma once

#include <string>
#include <string_view>

namespace vz::upnp {

// Reads "H:MM:SS" (a fraction after the seconds is dropped) as whole seconds.
// Text with fewer than three parts, or parts that are not whole numbers, reads as -1.
[[nodiscard]] long parse_upnp_time(std::string_view text);

// "%02ld:%02ld:%02ld" of hours, minutes within the hour and seconds within the minute.
[[nodiscard]] std::string format_upnp_time(long seconds);

} // namespace vz::upnp
