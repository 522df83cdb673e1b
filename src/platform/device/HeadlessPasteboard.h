#pragma once

#include "base/EventLoop.h"
#include "platform/device/Pasteboard.h"

#include <utility>

namespace vz {

// A pasteboard that a test fills: every copy raises the change count. Reads answer on the loop
// it was given; without one they answer at once.
class HeadlessPasteboard : public Pasteboard {
public:
    HeadlessPasteboard() = default;
    explicit HeadlessPasteboard(EventLoop& loop) : m_loop(&loop) {}

    [[nodiscard]] std::int64_t change_count() const override { return m_change_count; }
    [[nodiscard]] std::optional<std::string> string() const override { return m_text; }
    void read_string(std::function<void(PasteboardText)> on_text) override {
        PasteboardText answer = m_text;
        if (std::exchange(m_give_up_next_read, false)) {
            answer = Error{0, "the copying app did not hand its text over in time"};
        }
        if (m_loop == nullptr) {
            on_text(std::move(answer));
            return;
        }
        m_loop->post([on_text = std::move(on_text), answer = std::move(answer)] { on_text(answer); });
    }

    // Copies text (nothing: something that is no text).
    void copy(std::optional<std::string> text) {
        m_text = std::move(text);
        ++m_change_count;
    }
    // The next read gives up, as one does when the copying app stalls.
    void give_up_next_read() { m_give_up_next_read = true; }

private:
    EventLoop* m_loop{nullptr};
    std::int64_t m_change_count{0};
    std::optional<std::string> m_text;
    bool m_give_up_next_read{false};
};

} // namespace vz
