#include "downloads/ByteRanges.h"

#include "base/Log.h"
#include "base/Text.h"

#include <algorithm>
#include <charconv>

namespace vz {

namespace {

// Up to 18 digits, so that every value and every sum of two stays inside 64 bits.
std::optional<std::int64_t> short_number(std::string_view text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

std::optional<std::int64_t> parse_byte_count(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    const std::string lower = ascii_lower(value);
    std::string_view text = lower;
    if (text.substr(0, 5) != "bytes") {
        return std::nullopt;
    }
    text.remove_prefix(5);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    ContentRange range;
    const std::string_view total = text.substr(slash + 1);
    if (total.find('*') == std::string_view::npos) {
        const auto parsed = parse_byte_count(total);
        if (!parsed) {
            return std::nullopt;
        }
        range.total = *parsed;
    }
    const std::string_view span = text.substr(0, slash);
    if (span.find('*') != std::string_view::npos) {
        return range;
    }
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = parse_byte_count(span.substr(0, dash));
    const auto last = parse_byte_count(span.substr(dash + 1));
    if (!first || !last || *first > *last || (range.total != ContentRange::kUnknown && *last >= range.total)) {
        return std::nullopt;
    }
    range.first = *first;
    range.last = *last;
    return range;
}

ByteWindow byte_window(const std::optional<std::string>& header, std::int64_t total) {
    const ByteWindow whole{ByteWindow::Kind::Whole, 0, total - 1};
    if (!header || !ascii_lower(*header).starts_with("bytes=")) {
        return whole;
    }
    const std::string_view spec = std::string_view(*header).substr(6);
    const auto dash = spec.find('-');
    if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos ||
        spec.find('-', dash + 1) != std::string_view::npos) {
        return whole;
    }
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);
    ByteWindow window{ByteWindow::Kind::Range, 0, total - 1};
    if (from.empty()) {
        const auto count = short_number(to);
        if (!count || *count <= 0) {
            return whole;
        }
        logf("rangeheaders:(, %.*s)", static_cast<int>(to.size()), to.data());
        window.first = std::max<std::int64_t>(0, total - *count);
    } else {
        const auto first = short_number(from);
        const auto last = to.empty() ? std::optional<std::int64_t>(total - 1) : short_number(to);
        if (!first || !last) {
            return whole;
        }
        logf("rangeheaders:(%.*s, %.*s)", static_cast<int>(from.size()), from.data(), static_cast<int>(to.size()),
             to.data());
        window.first = *first;
        window.last = std::min<std::int64_t>(*last, total - 1);
    }
    // A range that starts at or past the end, or ends before it starts, has no bytes.
    if (window.first >= total || window.last < window.first) {
        window.kind = ByteWindow::Kind::Unsatisfiable;
    }
    return window;
}

} // namespace vz
