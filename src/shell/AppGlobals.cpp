/*
 * Formats the two strings derived from the process-wide values: the device identifier text and the
 * web user agent.
 */
#include "shell/AppGlobals.h"

#include "base/Log.h"
#include "base/Text.h"

namespace vz {

std::string AppGlobals::device_id_string() const {
    // Only the low 32 bits travel, which hold any time before 2038.
    const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(start_time & 0xffffffff));
    // start is printed as a signed number, so a value with bit 31 set comes out negative; for
    // example 0x80000000 prints as -2147483648.
    return strprintf("%s-%d-%s", uuid.c_str(), start, idfa.c_str());
}

std::string AppGlobals::make_userAgent(const std::string& model, bool isIpad,
                                       const std::string& system_version, const std::string& client_ver_ua) {
    // Dots in the system version become underscores, so "13.3.1" gives "13_3_1"; the idiom picks
    // "ipad" or "iPhone", and client_ver_ua is the last token.
    return strprintf("Mozilla/5.0 (%s; CPU %s OS %s like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                     "Version/13.0.3 Mobile/15E148 Safari/604.1 %s",
                     model.c_str(), isIpad ? "ipad" : "iPhone", replace_all(system_version, ".", "_").c_str(),
                     client_ver_ua.c_str());
}

} // namespace vz
