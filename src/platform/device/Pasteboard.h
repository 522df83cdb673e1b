#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vz {

// Most of the pasteboard's text that is read. The app looks for magnet links in it, which are
// short, so a huge copy costs no more than this.
inline constexpr std::size_t kMaxPasteboardTextBytes = 64 * 1024;

// The general pasteboard: a change count that grows with every copy, and its text (its first
// kMaxPasteboardTextBytes, cut between characters).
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
