#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects taken from outside. Writing out, copying and comparing a
// value recurse once per level, so a deeper text (a few hundred kilobytes of "[") would run the
// stack out; no reply or message of ours comes near this.
inline constexpr int kDeepestJsonNesting = 512;

// Parses an object or an array; any other top-level value, broken text, or nesting deeper than
// kDeepestJsonNesting is an error. On failure returns nothing and, when error is given, says why.
[[nodiscard]] std::optional<Json> parse_json_container(std::string_view text, std::string* error = nullptr);

// Reads a member as text: strings as they are, numbers and bools in their JSON spelling.
[[nodiscard]] std::optional<std::string> json_text(const Json& object, std::string_view key);

// Reads a value as a whole number the lenient way: numbers truncated toward zero, texts by their
// leading sign and digits ("1", " 42s"), true as 1; anything else is 0. Clamped to 64 bits.
[[nodiscard]] std::int64_t json_integer(const Json& value);

} // namespace vz
