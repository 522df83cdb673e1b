#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vz {

using Json = nlohmann::json;

// Parses an object or an array; any other top-level value, or broken text, is an error.
// On failure returns nothing and, when error is given, says why.
[[nodiscard]] std::optional<Json> parse_json_container(std::string_view text, std::string* error = nullptr);

// Reads a member as text: strings as they are, numbers and bools in their JSON spelling.
[[nodiscard]] std::optional<std::string> json_text(const Json& object, std::string_view key);

} // namespace vz
