#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace vz {

// Numbers from outside (servers, pages, stored rows) are converted and combined through these,
// so that a value out of range saturates instead of wrapping or being undefined.

// A double as a whole number of type T, truncated toward zero; beyond T's range it saturates,
// and NaN reads as 0.
template <std::integral T> [[nodiscard]] constexpr T saturating_cast(double value) {
    if (value != value) { // NaN
        return 0;
    }
    // The limits as doubles: the lowest is a power of two (or zero) and exact; one past the
    // highest is a power of two as well, so comparing against it is exact too.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    constexpr double past_highest = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (value <= lowest) {
        return std::numeric_limits<T>::lowest();
    }
    if (value >= past_highest) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

// An integer as another integer type, saturating at the target's limits.
template <std::integral T, std::integral From> [[nodiscard]] constexpr T saturating_cast(From value) {
    if (std::cmp_less(value, std::numeric_limits<T>::lowest())) {
        return std::numeric_limits<T>::lowest();
    }
    if (std::cmp_greater(value, std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

[[nodiscard]] constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::lowest();
    }
    return sum;
}

[[nodiscard]] constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::lowest();
    }
    return difference;
}

// The sum, or nothing when it does not fit: for sizes where a saturated value would be a lie.
[[nodiscard]] constexpr std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::nullopt;
    }
    return sum;
}

} // namespace vz
