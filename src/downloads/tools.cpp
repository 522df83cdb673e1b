/*
 * Collects the small stateless helpers used across the download code: MD5 hashing, decoding hex
 * text into UTF-8, random integers, time stamps, byte-size and file-type labels, and JSON parsing.
 * Each helper stands alone. The only shared state is a random engine per thread. Hex decoding logs
 * what it decodes, with the cookie field of a transfer record masked.
 */
#include "downloads/tools.h"

#include "base/Log.h"
#include "base/Md5.h"
#include "base/Text.h"

#include <array>
#include <cmath>
#include <random>

namespace vz {
namespace {

// The same six characters that isspace accepts in the C locale.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads one pair as a hex number: leading blanks skipped, then the hex digits from there.
// A pair with no hex digit yields nothing.
std::optional<unsigned char> read_pair(char first, char second) {
    // Blanks count only before the digits, so " a" and "a " both give 0x0a, while "zz" gives
    // nothing.
    std::array<char, 2> pair{first, second};
    std::size_t at = 0;
    while (at < pair.size() && is_blank(pair[at])) {
        ++at;
    }
    unsigned value = 0;
    bool any_digit = false;
    for (; at < pair.size(); ++at) {
        const int digit = hex_digit_value(pair[at]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        any_digit = true;
    }
    if (!any_digit) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(value & 0xff);
}

std::mt19937& random_engine() {
    // Each thread seeds its own engine once, so calls from different threads need no lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}


// The service's transfer records carry the parts' cookies in their fourth "||" field; the log
// shows that field only as "***".
std::string loggable_record(const std::string& text) {
    // For example, "a||b||c||k=v||e" is logged as "a||b||c||***||e"; a record with fewer than four
    // fields, or an empty fourth field, is logged unchanged.
    std::vector<std::string> fields = split(text, "||");
    if (fields.size() < 4 || fields[3].empty()) {
        return text;
    }
    fields[3] = "***";
    return join(fields, "||");
}

} // namespace

std::string tools::stringMD5(std::string_view text) {
    // Bytes after a zero byte never reach the hash, so "ab\0cd" hashes the same as "ab".
    const std::size_t zero = text.find('\0');
    return md5_hex(zero == std::string_view::npos ? text : text.substr(0, zero));
}

std::string md5(std::string_view text) {
    return tools::stringMD5(text);
}

double tools::getLaunchSystemTime(const Clock& clock) {
    // For example, 12.7 seconds gives 12.
    return std::floor(clock.monotonic_seconds());
}

std::optional<std::string> tools::stringFromHexString(std::string_view hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    bool malformed = false;
    // Pairs are read only while two characters remain, so a trailing odd character is ignored:
    // "414" decodes as "A". A "00" pair ends the text, a pair with no hex digit rejects it all,
    // and so do bytes that are not valid UTF-8.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const auto byte = read_pair(hex[i], hex[i + 1]);
        if (!byte) {
            malformed = true;
            break;
        }
        if (*byte == 0) {
            break;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    std::optional<std::string> result;
    if (!malformed && is_valid_utf8(bytes)) {
        result = std::move(bytes);
    }
    logf("------字符串=======%s", result ? log_excerpt(loggable_record(*result)).c_str() : "(null)");
    return result;
}

std::int32_t tools::random(std::int32_t a, std::int32_t to) {
    const std::uint32_t r = static_cast<std::uint32_t>(random_engine()());
    // The arithmetic is unsigned so it wraps instead of overflowing. For a=-2 and to=3, span is 6
    // and the result lies in -2..3. For the full int32 range, span wraps to 0.
    const std::uint32_t span = static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(a) + 1u;
    // A span of 0 means the whole 32-bit range; the modulo would divide by zero.
    const std::uint32_t offset = span == 0 ? r : r % span;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + offset);
}

std::string tools::currentTimeStr(const Clock& clock) {
    return strprintf("%.0f", static_cast<double>(clock.now_ms()) / 1000.0 * 1000.0);
}

std::string tools::b_size(std::int64_t size) {
    // For example, 1023 gives "1023B", 1536 gives "1.5K", and 1048576 gives "1.0M".
    if (size <= 1023) {
        return strprintf("%dB", static_cast<int>(size));
    }
    if (size <= 1048575) {
        return strprintf("%.1fK", static_cast<double>(size) / 1024.0);
    }
    if (size <= 1073741823) {
        return strprintf("%.1fM", static_cast<double>(size) / 1048576.0);
    }
    return strprintf("%.1fG", static_cast<double>(size) / 1073741824.0);
}

std::string tools::trimSymbol(std::string_view name) {
    std::string trimmed;
    trimmed.reserve(name.size());
    for (char c : name) {
        // Characters are dropped wherever they appear: "a(b)/c!" becomes "abc".
        if (c != '/' && c != '\\' && c != '?' && c != '(' && c != ')' && c != '!') {
            trimmed.push_back(c);
        }
    }
    return trimmed;
}

std::string tools::getLocalAppVersion() {
    return "3.0";
}

std::string tools::getFileType(std::optional<std::string_view> name) {
    if (!name) {
        return "unknown";
    }
    // Video suffixes are checked before image ones, and case is ignored, so "CLIP.MP4" gives
    // "video".
    const std::string lower = ascii_lower(*name);
    static const char* const kVideo[] = {"mp4", "flv", "rmvb", "avi",  "mkv", "3gp", "wmv",
                                         "mpg", "rm",  "ts",   "mpeg", "f4v", "mov"};
    static const char* const kImage[] = {"jpg", "png", "bmp", "webp"};
    for (const char* suffix : kVideo) {
        if (ends_with(lower, suffix)) {
            return "video";
        }
    }
    for (const char* suffix : kImage) {
        if (ends_with(lower, suffix)) {
            return "image";
        }
    }
    return "unknown";
}

std::optional<Json> tools::dictionaryWithJsonString(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    std::string error;
    // On a parse error, the error is logged and nothing is returned.
    auto parsed = parse_json_container(*text, &error);
    if (!parsed) {
        logf("json解析失败：%s", error.c_str());
    }
    return parsed;
}

} // namespace vz
