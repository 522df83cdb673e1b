/*
 * Writes log lines to stderr and to every live LogCapture. A line holding anything but printable
 * ASCII, or holding a backslash, is first rewritten with visible escapes. One mutex covers the
 * write and the captures, which form a stack linked through m_previous with its head in
 * top_capture(). logf and strprintf share one vsnprintf-based formatter.
 */
#include "base/Log.h"

#include <glib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vz {
namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

LogCapture*& top_capture() {
    static LogCapture* capture = nullptr;
    return capture;
}

// The first vsnprintf, on a copy, measures and the second writes; the copy is needed because a
// va_list cannot be reused once consumed. The +1 covers the terminator std::string keeps after
// size(). Format errors and empty output give "".
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// Fast path: a plain line is written as it is, without a copy.
bool is_plain(std::string_view line) {
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            return false;
        }
    }
    return true;
}

// Characters that end a line or reorder what a reader sees: the line and paragraph separators,
// and the bidirectional embeddings, overrides and isolates.
bool moves_text(gunichar character) {
    return character == 0x2028 || character == 0x2029 || (character >= 0x202A && character <= 0x202E) ||
           (character >= 0x2066 && character <= 0x2069);
}

// The line with its control characters, stray bytes and text-moving characters spelled out, and
// the backslash doubled, so that outside text cannot pass for an escape; other characters, CJK
// and the rest of Unicode, stay as they are.
std::string printable(std::string_view line) {
    std::string shown;
    shown.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (line[at] == '\\') {
            shown += "\\\\";
            ++at;
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            shown.push_back(line[at]);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            shown += strprintf("\\x%02X", byte);
            ++at;
            continue;
        }
        const gchar* start = line.data() + at;
        const gunichar character = g_utf8_get_char_validated(start, static_cast<gssize>(line.size() - at));
        // -1 marks an invalid sequence and -2 an incomplete one; either way only the first byte is
        // escaped and the scan goes on from the next.
        if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
            shown += strprintf("\\x%02X", byte);
            ++at;
            continue;
        }
        const auto length = static_cast<std::size_t>(g_utf8_next_char(start) - start);
        // C1 control characters, U+0080 to U+009F, are spelled out as well.
        if ((character >= 0x80 && character <= 0x9F) || moves_text(character)) {
            shown += strprintf("\\u%04X", static_cast<unsigned>(character));
        } else {
            shown.append(line.substr(at, length));
        }
        at += length;
    }
    return shown;
}

} // namespace

void log_line(std::string_view line) {
    // Escaping happens before the lock is taken, so other threads wait only for the write.
    const std::string escaped = is_plain(line) ? std::string() : printable(line);
    const std::string_view written = escaped.empty() ? line : std::string_view(escaped);
    std::lock_guard lock(log_mutex());
    std::fwrite(written.data(), 1, written.size(), stderr);
    std::fputc('\n', stderr);
    // Every capture on the stack gets the line, newest first, while the lock is held.
    for (LogCapture* capture = top_capture(); capture != nullptr; capture = capture->m_previous) {
        capture->add(written);
    }
}

// Texts up to kLogExcerptBytes stay whole; longer ones are cut at that byte, moved back to a
// character start and followed by the full size. E.g. with a limit of 10, a 15-byte text gives its
// first 10 bytes and "… (15 bytes)".
std::string log_excerpt(std::string_view text) {
    if (text.size() <= kLogExcerptBytes) {
        return std::string(text);
    }
    std::size_t cut = kLogExcerptBytes;
    // Back off continuation bytes, so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + strprintf("… (%zu bytes)", text.size());
}

void logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    log_line(text);
}

std::string strprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

// Pushed under the lock, so the newest capture heads the list.
LogCapture::LogCapture() {
    std::lock_guard lock(log_mutex());
    m_previous = top_capture();
    top_capture() = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(log_mutex());
    // Captures end in the reverse order of their start.
    LogCapture** slot = &top_capture();
    // The list is searched instead of popping the head, so a capture ended out of order is still
    // unlinked; one not found is left alone.
    while (*slot != nullptr && *slot != this) {
        slot = &(*slot)->m_previous;
    }
    if (*slot == this) {
        *slot = m_previous;
    }
}

// log_line calls this with log_mutex held, so it takes no lock of its own.
void LogCapture::add(std::string_view line) {
    m_lines.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(log_mutex());
    // Returns a copy that the caller can read without the lock.
    return m_lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

// Counts lines, not occurrences: a line holding the fragment twice counts once.
std::size_t LogCapture::count(std::string_view fragment) const {
    std::lock_guard lock(log_mutex());
    std::size_t found = 0;
    for (const auto& line : m_lines) {
        if (line.find(fragment) != std::string::npos) {
            ++found;
        }
    }
    return found;
}

void LogCapture::clear() {
    std::lock_guard lock(log_mutex());
    m_lines.clear();
}

} // namespace vz
