#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects that JSON from outside may have. Copying, comparing and
// dumping a value recurse once per level, so deeper text would overflow the stack later on.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Largest JSON text from outside that the app takes: the service's replies and the pages'
// messages are far smaller. Transfers of JSON stop once they pass it.
inline constexpr std::size_t kMaxJsonTextBytes = 4 * 1024 * 1024;

// Parses any JSON value; broken text, text larger than kMaxJsonTextBytes and text nested deeper
// than kMaxJsonDepth are errors.
// On failure returns nothing and, when error is given, says why.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr);

// The same for an object or an array; any other top-level value is an error too.
[[nodiscard]] std::optional<Json> parse_json_container(std::string_view text, std::string* error = nullptr);

// Reads a member as text: strings as they are, numbers and bools in their JSON spelling.
[[nodiscard]] std::optional<std::string> json_text(const Json& object, std::string_view key);

// Reads a value as a whole number the lenient way: numbers truncated toward zero, texts by their
// leading sign and digits ("1", " 42s"), true as 1; anything else is 0. Clamped to 64 bits.
[[nodiscard]] std::int64_t json_integer(const Json& value);

} // namespace vz
