/*
 * Small string helpers: a UTF-8 check through GLib, ASCII-only case and hex handling, splitting,
 * joining and replacing on plain substrings, a leading-integer read through strtoll,
 * percent-decoding whose result must be UTF-8, and the log form of a secret.
 */
#include "base/Text.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>

namespace vz {

bool is_valid_utf8(std::string_view bytes) {
    // The length is passed explicitly, so the view need not end in a NUL.
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr) == TRUE;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only ASCII letters change; the bytes of multibyte UTF-8 characters are all at or above
        // 0x80 and stay as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    // With an empty separator find would match at the same position forever; the whole text is one
    // piece instead.
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    // Example: "a,,b" split at "," gives "a", "", "b"; an empty text gives one empty piece.
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The separator goes only between pieces, so an empty vector joins to an empty string.
        if (i != 0) {
            joined.append(separator);
        }
        joined.append(pieces[i]);
    }
    return joined;
}

long long leading_int64(std::string_view text) {
    // strtoll needs a NUL-terminated string, which the view may not be; a NUL inside the text ends
    // the read there.
    const std::string copy(text);
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), nullptr, 10);
    // Out-of-range text clamps, as strtoll does; that is the reading we want.
    return value;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would match everywhere and never advance, so the text comes back unchanged.
    if (from.empty()) {
        return std::string(text);
    }
    std::string result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(from, start);
        if (at == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, at - start));
        result.append(to);
        // The search resumes after the match, so replaced text is not scanned again: "aaa" with
        // "aa" to "a" gives "aa".
        start = at + from.size();
    }
}

std::optional<std::string> remove_percent_encoding(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // A "%" needs two hex digits after it: "%41" gives "A", while a trailing "%4" or "%zz"
        // fails.
        const int high = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The check runs over the whole decoded text, so "%C3" alone fails while "%C3%A9" passes.
    if (!is_valid_utf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

std::string masked_secret(std::string_view secret) {
    // Example: "abc" shows as "<3 characters>".
    return "<" + std::to_string(secret.size()) + " characters>";
}

} // namespace vz
