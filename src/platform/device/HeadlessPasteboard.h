#pragma once

#include "platform/device/Pasteboard.h"

namespace vz {

// A pasteboard that a test fills: every copy raises the change count.
class HeadlessPasteboard : public Pasteboard {
public:
    [[nodiscard]] std::int64_t change_count() const override { return m_change_count; }
    [[nodiscard]] std::optional<std::string> string() const override { return m_text; }

    // Copies text (nothing: something that is no text).
    void copy(std::optional<std::string> text) {
        m_text = std::move(text);
        ++m_change_count;
    }

private:
    std::int64_t m_change_count{0};
    std::optional<std::string> m_text;
};

} // namespace vz
