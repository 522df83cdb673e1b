/*
 * Converts between UPnP "H:MM:SS" time text and whole seconds. parse_upnp_time splits on colons,
 * cuts any fraction off the third part and checks the first three parts with whole_number.
 * format_upnp_time turns seconds back into that form, clamping negatives to zero.
 */
#include "platform/upnp/UpnpTime.h"

#include "base/Log.h"
#include "base/Text.h"

#include <optional>
#include <vector>

namespace vz::upnp {

namespace {

// A run of decimal digits, nothing else; absent for anything a renderer may send instead.
std::optional<long> whole_number(std::string_view text) {
    // At most nine digits keeps the value below one billion.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

long parse_upnp_time(std::string_view text) {
    const std::vector<std::string> parts = split(text, ":");
    if (parts.size() < 3) {
        return -1;
    }
    std::string_view seconds_part = parts[2];
    if (const auto dot = seconds_part.find('.'); dot != std::string_view::npos) {
        seconds_part = seconds_part.substr(0, dot);
    }
    const auto hours = whole_number(parts[0]);
    const auto minutes = whole_number(parts[1]);
    const auto seconds = whole_number(seconds_part);
    if (!hours || !minutes || !seconds) {
        return -1;
    }
    return *hours * 3600 + *minutes * 60 + *seconds;
}

std::string format_upnp_time(long seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    // Hours do not wrap: 3725 gives "01:02:05" and 360000 gives "100:00:00".
    return strprintf("%02ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

} // namespace vz::upnp
