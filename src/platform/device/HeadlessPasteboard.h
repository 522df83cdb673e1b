#pragma once

#include "base/EventLoop.h"
#include "platform/device/Pasteboard.h"

namespace vz {

// A pasteboard that a test fills: every copy raises the change count. Reads answer on the loop
// it was given; without one they answer at once.
class HeadlessPasteboard : public Pasteboard {
public:
    HeadlessPasteboard() = default;
    explicit HeadlessPasteboard(EventLoop& loop) : m_loop(&loop) {}

    [[nodiscard]] std::int64_t change_count() const override { return m_change_count; }
    [[nodiscard]] std::optional<std::string> string() const override { return m_text; }
    void read_string(std::function<void(std::optional<std::string>)> on_text) override {
        if (m_loop == nullptr) {
            on_text(m_text);
            return;
        }
        m_loop->post([on_text = std::move(on_text), text = m_text] { on_text(text); });
    }

    // Copies text (nothing: something that is no text).
    void copy(std::optional<std::string> text) {
        m_text = std::move(text);
        ++m_change_count;
    }

private:
    EventLoop* m_loop{nullptr};
    std::int64_t m_change_count{0};
    std::optional<std::string> m_text;
};

} // namespace vz
