#include "base/Json.h"

#include "base/Numbers.h"

#include <cctype>
#include <limits>

namespace vz {

namespace {

// Whether brackets outside strings nest deeper than the limit. The parser would build such a
// value without trouble; it is everything done with the value afterwards that recurses.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

void set_error(std::string* error, const char* why) {
    if (error != nullptr) {
        *error = why;
    }
}

} // namespace

std::optional<Json> parse_json(std::string_view text, std::string* error) {
    if (text.size() > kMaxJsonTextBytes) {
        set_error(error, "JSON text too large");
        return std::nullopt;
    }
    if (nests_deeper_than(text, kMaxJsonDepth)) {
        set_error(error, "JSON text nested too deeply");
        return std::nullopt;
    }
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        set_error(error, "invalid JSON text");
        return std::nullopt;
    }
    return parsed;
}

std::optional<Json> parse_json_container(std::string_view text, std::string* error) {
    std::optional<Json> parsed = parse_json(text, error);
    if (!parsed) {
        return std::nullopt;
    }
    if (!parsed->is_object() && !parsed->is_array()) {
        set_error(error, "JSON text did not start with an array or object");
        return std::nullopt;
    }
    return parsed;
}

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
        return saturating_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return saturating_cast<std::int64_t>(value.get<double>());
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
