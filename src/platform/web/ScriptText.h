#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vz::web {

// The text as a JavaScript string literal, double quotes included: JSON escaping plus U+2028
// and U+2029, so that no value can end the literal or the script line it sits in. Every value
// that native code puts into a script goes through here. Bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string js_string_literal(std::string_view text);

// Tab names that the download page's tab switch script may carry: one or more ASCII letters,
// digits, "_" and "-".
[[nodiscard]] bool is_valid_tab_name(std::string_view name);

// The download page's tab switch script, $(".tab_NAME").trigger('click'); nothing (and a log
// line) for a name that is_valid_tab_name() refuses.
[[nodiscard]] std::optional<std::string> tab_switch_script(std::string_view name);

} // namespace vz::web
