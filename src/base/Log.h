#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// Plain console lines, no levels. Thread-safe. Control characters (C0, DEL, C1), bytes that are
// not UTF-8, the line and paragraph separators and the bidirectional controls are written as
// escapes ("\x0A", "\u009B", "\u202E"), and a backslash as "\\", so that no text in a line can
// start another line, pass for an escape, reorder what a reader sees or drive the terminal.
void log_line(std::string_view line);
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from outside (pages, servers, files, the clipboard, the camera) as it goes into a log
// line: at most kLogExcerptBytes of it, cut at a character boundary, with the full size after a
// cut.
inline constexpr std::size_t kLogExcerptBytes = 512;
[[nodiscard]] std::string log_excerpt(std::string_view text);

// printf into a std::string.
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While alive, collects every logged line (they still reach the console). Nests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const;
    [[nodiscard]] bool contains(std::string_view fragment) const;
    [[nodiscard]] std::size_t count(std::string_view fragment) const;
    void clear();

private:
    friend void log_line(std::string_view line);
    void add(std::string_view line);

    std::vector<std::string> m_lines;
    LogCapture* m_previous{nullptr};
};

} // namespace vz
