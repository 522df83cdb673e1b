#pragma once

#include "base/Clock.h"
#include "base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

// Stateless helpers shared by every subsystem.
class tools {
public:
    // MD5 of the text's bytes up to the first zero byte, as 32 lower-case hex digits.
    static std::string stringMD5(std::string_view text);
    // Whole seconds since boot, fraction dropped.
    static double getLaunchSystemTime(const Clock& clock = system_clock());
    // Decodes pairs of hex digits as UTF-8 text, up to the first zero byte.
    static std::optional<std::string> stringFromHexString(std::string_view hex);
    // A uniformly random value in a..b, both ends included, for a <= b.
    static std::int32_t random(std::int32_t a, std::int32_t to);
    // Milliseconds since 1970, formatted "%.0f".
    static std::string currentTimeStr(const Clock& clock = system_clock());
    // "1023B", "1.0K", "1.0M", "1.0G".
    static std::string b_size(std::int64_t size);
    // Removes "/", "\", "?", "(", ")" and "!".
    static std::string trimSymbol(std::string_view name);
    static std::string getLocalAppVersion();
    // "video", "image" or "unknown" by the end of the lower-cased name.
    static std::string getFileType(std::optional<std::string_view> name);
    // The parsed object or array, or nothing on any error.
    static std::optional<Json> dictionaryWithJsonString(std::optional<std::string_view> text);
};

// The same text as tools::stringMD5.
std::string md5(std::string_view text);

} // namespace vz
