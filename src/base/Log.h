#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// Plain console lines, no levels. Thread-safe.
void log_line(std::string_view line);
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
