#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vz {

// The general pasteboard: a change count that grows with every copy, and its text.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    [[nodiscard]] virtual std::int64_t change_count() const = 0;
    [[nodiscard]] virtual std::optional<std::string> string() const = 0;
};

} // namespace vz
