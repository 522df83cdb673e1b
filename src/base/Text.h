#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// The value of one hex digit, either case, or -1 for any other character.
[[nodiscard]] int hex_digit_value(char c);
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool ends_with(std::string_view text, std::string_view suffix);
// Splits at every separator; n separators give n + 1 pieces.
[[nodiscard]] std::vector<std::string> split(std::string_view text, std::string_view separator);
[[nodiscard]] std::string join(const std::vector<std::string>& pieces, std::string_view separator);
// Reads a leading decimal integer after blanks, like C's strtoll; text without digits reads as 0.
[[nodiscard]] long long leading_int64(std::string_view text);
// Replaces every occurrence of from by to.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// Decodes every %XX escape (a "+" stays as it is); nothing when an escape is broken or the
// decoded bytes are not UTF-8.
[[nodiscard]] std::optional<std::string> remove_percent_encoding(std::string_view text);
// What the log shows of a secret (a token, a cookie value): only that there is one, and its size.
[[nodiscard]] std::string masked_secret(std::string_view secret);

} // namespace vz
