#pragma once

#include <string>
#include <string_view>

namespace vz {

// MD5 of the bytes as 32 lower-case hex digits.
[[nodiscard]] std::string md5_hex(std::string_view bytes);

} // namespace vz
