/*
 * Decodes form-encoded request bodies into a key-to-value map, percent-decoding keys and values
 * separately.
 */
#include "FormData.h"

#include "base/Text.h"

namespace vz::service {

// A "%" needs two hex digits after it. "%4" at the end of the text or "%zz" is copied as it
// stands, and "%41" becomes "A".
std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded.push_back(' ');
            continue;
        }
        if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
            continue;
        }
        decoded.push_back(c);
    }
    return decoded;
}

std::map<std::string, std::string> parse_form(std::string_view body) {
    std::map<std::string, std::string> form;
    if (body.empty()) {
        return form;
    }
    // Pairs are split before decoding, so an encoded "%26" or "%3D" stays inside its key or value.
    // A pair without "=" gets an empty value, and empty pairs from "&&" are skipped.
    for (const std::string& pair : split(body, "&")) {
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        const std::string_view key = std::string_view(pair).substr(0, equals);
        const std::string_view value =
            equals == std::string::npos ? std::string_view() : std::string_view(pair).substr(equals + 1);
        form[percent_decode(key)] = percent_decode(value);
    }
    return form;
}

} // namespace vz::service
