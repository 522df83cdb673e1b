#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vz::service {

// Decodes %XX escapes and "+" as a blank; a broken escape stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);
// The key=value pairs of a form-encoded body; a later key replaces an earlier one.
[[nodiscard]] std::map<std::string, std::string> parse_form(std::string_view body);

} // namespace vz::service
