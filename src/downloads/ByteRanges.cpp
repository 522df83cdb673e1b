/*
 * Parses HTTP byte-range headers. parse_byte_count is the strict number reader behind
 * parse_content_range, which accepts a response's Content-Range or refuses it. byte_window reads a
 * request's Range header leniently: any form it does not take falls back to the whole resource,
 * huge numbers saturate, and the accepted numbers are logged, shortened.
 */
#include "downloads/ByteRanges.h"

#include "base/Log.h"
#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vz {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of decimal digits; values past the largest 64-bit count stay at that count, which
// lies beyond every big file.
std::int64_t saturating_count(std::string_view digits) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        // value * 10 + digit exceeds kMax exactly when value > (kMax - digit) / 10, so the check
        // itself never overflows; a 30-digit run gives kMax.
        if (value > (kMax - digit) / 10) {
            return kMax;
        }
        value = value * 10 + digit;
    }
    return value;
}

// A number of the Range header for the log: a flood of digits is cut short.
std::string loggable(std::string_view number) {
    constexpr std::size_t kLongestLogged = 20;
    // Example: a 25-digit number logs as its first 20 digits and "...".
    return number.size() > kLongestLogged ? std::string(number.substr(0, kLongestLogged)) + "..."
                                          : std::string(number);
}

void log_range(std::string_view from, std::string_view to) {
    logf("rangeheaders:(%s, %s)", loggable(from).c_str(), loggable(to).c_str());
}

} // namespace

std::optional<std::int64_t> parse_byte_count(std::string_view text) {
    // Only spaces are trimmed, not tabs.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes a leading minus, so "-5" parses and is refused by value < 0; overflow comes
    // back as an error.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    // The unit matches in any case; the numbers may follow after spaces, which parse_byte_count
    // trims: "Bytes 0-99/1000" gives 0, 99, 1000.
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
    // A total with a "*" anywhere stays unknown.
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
    // Example: "bytes 0-1000/1000" is refused, since the last byte must be below the total.
    if (!first || !last || *first > *last ||
        (range.total != ContentRange::kUnknown && *last >= range.total)) {
        return std::nullopt;
    }
    range.first = *first;
    range.last = *last;
    return range;
}

ByteWindow byte_window(const std::optional<std::string>& header, std::int64_t total) {
    // Totals come from pages and record files: one below zero has no bytes, as one of zero.
    total = std::max<std::int64_t>(total, 0);
    // last is total - 1, so a total of 0 gives the empty window 0 to -1.
    const ByteWindow whole{ByteWindow::Kind::Whole, 0, total - 1};
    if (!header || !ascii_lower(*header).starts_with("bytes=")) {
        return whole;
    }
    const std::string_view spec = std::string_view(*header).substr(6);
    const auto dash = spec.find('-');
    // Several ranges, no dash or a second dash fall back to the whole resource.
    if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos ||
        spec.find('-', dash + 1) != std::string_view::npos) {
        return whole;
    }
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);
    ByteWindow window{ByteWindow::Kind::Range, 0, total - 1};
    if (from.empty()) {
        // Suffix form "-n": "-0" means the whole; "-500" of 1000 gives 500 to 999, and an n past
        // the total starts at 0.
        if (!all_digits(to) || saturating_count(to) <= 0) {
            return whole;
        }
        log_range(from, to);
        window.first = std::max<std::int64_t>(0, total - saturating_count(to));
    } else {
        if (!all_digits(from) || (!to.empty() && !all_digits(to))) {
            return whole;
        }
        log_range(from, to);
        // "a-" keeps last at total - 1; "0-99999" of 1000 clamps last to 999.
        window.first = saturating_count(from);
        if (!to.empty()) {
            window.last = std::min<std::int64_t>(saturating_count(to), total - 1);
        }
    }
    // A range that starts at or past the end, or ends before it starts, has no bytes.
    if (window.first >= total || window.last < window.first) {
        // With a total of 0 every range lands here, since first is at least 0; "1000-" of 1000
        // does too.
        window.kind = ByteWindow::Kind::Unsatisfiable;
    }
    return window;
}

} // namespace vz
