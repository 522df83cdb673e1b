#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

// A byte count as HTTP headers carry it: decimal digits, blanks around them allowed.
[[nodiscard]] std::optional<std::int64_t> parse_byte_count(std::string_view text);

// "bytes first-last/total" of a Content-Range header, where the range or the total may be "*"
// (then left at -1). A range that ends before it starts, or at or past a known total, is refused.
struct ContentRange {
    static constexpr std::int64_t kUnknown = -1;
    std::int64_t first{kUnknown};
    std::int64_t last{kUnknown};
    std::int64_t total{kUnknown};
};
[[nodiscard]] std::optional<ContentRange> parse_content_range(std::string_view value);

// What the Range header of a request asks of a resource of total bytes: one range "a-b", "a-"
// or "-n"; anything else (several ranges included) asks for the whole resource. Numbers too
// large for 64 bits read as the largest count, which lies past every resource; a total below 0
// counts as 0.
struct ByteWindow {
    enum class Kind { Whole, Range, Unsatisfiable };
    Kind kind{Kind::Whole};
    std::int64_t first{0};
    std::int64_t last{-1};
};
[[nodiscard]] ByteWindow byte_window(const std::optional<std::string>& header, std::int64_t total);

} // namespace vz
