/*
 * Parses JSON from outside and reads its values leniently with nlohmann::json.
 * parse_json_container parses without exceptions and uses the parser callback to stop at
 * kDeepestJsonNesting. It then accepts only an object or an array at the top. json_text and
 * json_integer turn members of mixed types into text or a clamped 64-bit integer instead of
 * throwing.
 */
#include "base/Json.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace vz {

std::optional<Json> parse_json_container(std::string_view text, std::string* error) {
    // Values below the deepest level are dropped while parsing, so that none is ever built.
    bool too_deep = false;
    // nlohmann calls this with each value's depth; returning false discards that value, so nothing
    // deeper than the limit is stored, and the flag records that it happened.
    const Json::parser_callback_t keep = [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth > kDeepestJsonNesting) {
            too_deep = true;
            return false;
        }
        return true;
    };
    // With exceptions off, broken text comes back as a discarded value instead of throwing.
    Json parsed = Json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
    // Checked before is_discarded, since dropping deep values can also leave the result discarded,
    // and this error is the more specific one.
    if (too_deep) {
        if (error != nullptr) {
            *error = "JSON text nested deeper than " + std::to_string(kDeepestJsonNesting) + " levels";
        }
        return std::nullopt;
    }
    if (parsed.is_discarded()) {
        if (error != nullptr) {
            *error = "invalid JSON text";
        }
        return std::nullopt;
    }
    if (!parsed.is_object() && !parsed.is_array()) {
        if (error != nullptr) {
            *error = "JSON text did not start with an array or object";
        }
        return std::nullopt;
    }
    return parsed;
}

// A missing key, a non-object, null, an array or an object gives nothing; {"n": 1.5} gives "1.5"
// and {"b": true} gives "true".
std::optional<std::string> json_text(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_number() || it->is_boolean()) {
        return it->dump();
    }
    return std::nullopt;
}

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t integer_from_double(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775807.0) {
        return kMax;
    }
    if (value <= -9223372036854775808.0) {
        return kMin;
    }
    return static_cast<std::int64_t>(value);
}

// Skips leading whitespace, takes one optional sign and reads digits up to the first non-digit; no
// digits give 0. Negatives are built downward so that kMin itself can be reached, e.g. " -42s"
// gives -42 and twenty 9s give kMax.
std::int64_t integer_from_text(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const int digit = text[at] - '0';
        if (negative) {
            // Integer division rounds toward zero, which makes both tests exact: they hold just
            // when the next step would pass the limit.
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

std::int64_t json_integer(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Unsigned values above the int64 maximum clamp instead of wrapping.
        return number > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return integer_from_double(value.get<double>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_string()) {
        return integer_from_text(value.get<std::string>());
    }
    return 0;
}

} // namespace vz
