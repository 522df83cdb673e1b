#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vz {

// The general pasteboard: a change count that grows with every copy, and its text.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    [[nodiscard]] virtual std::int64_t change_count() const = 0;
    // The text as last known; a desktop clipboard may not have answered yet (read_string does).
    [[nodiscard]] virtual std::optional<std::string> string() const = 0;
    // Reads the text; the answer comes on the main loop (nothing: no text).
    virtual void read_string(std::function<void(std::optional<std::string>)> on_text) = 0;
};

} // namespace vz
