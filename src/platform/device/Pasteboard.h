#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vz {

// Most of the pasteboard's text that is read. The app looks for magnet links in it, which are
// short, so a huge copy costs no more than this.
inline constexpr std::size_t kMaxPasteboardTextBytes = 64 * 1024;

// What a read of the pasteboard found: its text, nothing when it holds no text, or an error when
// the read gave up because the copying app did not hand its text over in time (so the text is
// unknown, not absent).
using PasteboardText = Result<std::optional<std::string>>;

// The general pasteboard: a change count that grows with every copy, and its text (its first
// kMaxPasteboardTextBytes, cut between characters).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    [[nodiscard]] virtual std::int64_t change_count() const = 0;
    // The text as last known; a desktop clipboard may not have answered yet (read_string does).
    [[nodiscard]] virtual std::optional<std::string> string() const = 0;
    // Reads the text; the answer comes on the main loop.
    virtual void read_string(std::function<void(PasteboardText)> on_text) = 0;
};

} // namespace vz
