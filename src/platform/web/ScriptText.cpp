/*
 * Builds JavaScript source text from app strings. js_string_literal walks the input one UTF-8
 * sequence at a time, replacing each malformed byte with kReplacement and escaping quotes,
 * backslashes, control bytes and two line-separator sequences. tab_switch_script splices only
 * names that is_valid_tab_name accepts into a fixed jQuery click call.
 */
#include "platform/web/ScriptText.h"

#include "base/Log.h"

#include <cstdint>

namespace vz::web {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(bytes[i]);
    };
    const auto continuation = [&](std::size_t i) {
        // The bounds check makes a sequence cut off by the end of the text read as 0 instead of
        // reading past the end.
        return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 would only start overlong forms, so two-byte leads start at C2. Any lead outside
    // the ranges below, including a stray continuation byte, yields 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
            return 0; // overlong, or a UTF-16 surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        // F0 with a second byte below 90 is overlong, and F4 with a second byte above 8F would
        // pass U+10FFFF.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

} // namespace

std::string js_string_literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string literal;
    literal.reserve(text.size() + 2);
    literal.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            // Only one byte is consumed, so a truncated E2 80 becomes two replacements and the
            // next valid byte is read normally.
            literal.append(kReplacement);
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        i += length;
        if (sequence == "\xE2\x80\xA8") {
            literal.append("\\u2028");
            continue;
        }
        if (sequence == "\xE2\x80\xA9") {
            literal.append("\\u2029");
            continue;
        }
        if (length > 1) {
            literal.append(sequence);
            continue;
        }
        const char c = sequence[0];
        switch (c) {
        case '"':
            literal.append("\\\"");
            break;
        case '\\':
            literal.append("\\\\");
            break;
        case '\n':
            literal.append("\\n");
            break;
        case '\r':
            literal.append("\\r");
            break;
        case '\t':
            literal.append("\\t");
            break;
        case '\b':
            literal.append("\\b");
            break;
        case '\f':
            literal.append("\\f");
            break;
        default:
            if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) {
                literal.append("\\u00");
                literal.push_back(kHex[(static_cast<std::uint8_t>(c) >> 4) & 0x0F]);
                literal.push_back(kHex[static_cast<std::uint8_t>(c) & 0x0F]);
            } else {
                literal.push_back(c);
            }
        }
    }
    literal.push_back('"');
    return literal;
}

bool is_valid_tab_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> tab_switch_script(std::string_view name) {
    // The allowed set has no quotes, dots or spaces, so "files" is pasted as is, giving
    // $(".tab_files").trigger('click').
    if (!is_valid_tab_name(name)) {
        // The bad name is logged through js_string_literal, so control bytes in it appear escaped.
        logf("tab switch ignored: bad tab name %s", js_string_literal(name).c_str());
        return std::nullopt;
    }
    return "$(\".tab_" + std::string(name) + "\").trigger('click')";
}

} // namespace vz::web
