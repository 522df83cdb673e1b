#include "base/Json.h"

#include "base/Numbers.h"

#include <cctype>
#include <limits>

namespace vz {

std::optional<Json> parse_json_container(std::string_view text, std::string* error) {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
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
