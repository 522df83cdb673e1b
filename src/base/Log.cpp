#include "base/Log.h"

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

} // namespace

void log_line(std::string_view line) {
    std::lock_guard lock(log_mutex());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    for (LogCapture* capture = top_capture(); capture != nullptr; capture = capture->m_previous) {
        capture->add(line);
    }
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

LogCapture::LogCapture() {
    std::lock_guard lock(log_mutex());
    m_previous = top_capture();
    top_capture() = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(log_mutex());
    // Captures end in the reverse order of their start.
    LogCapture** slot = &top_capture();
    while (*slot != nullptr && *slot != this) {
        slot = &(*slot)->m_previous;
    }
    if (*slot == this) {
        *slot = m_previous;
    }
}

void LogCapture::add(std::string_view line) {
    m_lines.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(log_mutex());
    return m_lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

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
