/*
 * Turns a stream's display matrix into quarter-turn and mirror coefficients, then applies them to
 * picture sizes and to packed RGBA pixels. from_display_matrix reads only entries 0, 1, 3 and 4,
 * the 2x2 part of the 3x3 matrix. It rounds each one to -1, 0 or 1 through unit(). It then keeps
 * only matrices whose diagonal alone, or anti-diagonal alone, is non-zero. The pixel apply() uses
 * the size apply() to find the turned picture's width and height before it moves any pixel.
 */
#include "platform/media/PictureOrientation.h"

#include <cmath>
#include <cstring>

namespace vz {
namespace {

// A 16.16 coefficient as -1, 0 or 1; nothing for any other value.
std::optional<int> unit(std::int32_t fixed) {
    // 65536 is 1.0 in 16.16, and the 0.01 tolerance absorbs rounding: 65535 gives 0.99998 and
    // counts as 1, while 32768 gives 0.5 and yields nothing.
    const double value = static_cast<double>(fixed) / 65536.0;
    for (const int candidate : {-1, 0, 1}) {
        if (std::fabs(value - candidate) < 0.01) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<PictureOrientation> PictureOrientation::from_display_matrix(const std::int32_t* matrix) {
    // A stream without a matrix is treated as upright.
    if (matrix == nullptr) {
        return PictureOrientation{};
    }
    const auto a = unit(matrix[0]);
    const auto b = unit(matrix[1]);
    const auto c = unit(matrix[3]);
    const auto d = unit(matrix[4]);
    if (!a || !b || !c || !d) {
        return std::nullopt;
    }
    // Straight keeps x on x and y on y (identity or mirrors); crossed swaps the axes (quarter
    // turns). A shear or a mix of both is refused.
    const bool straight = *a != 0 && *d != 0 && *b == 0 && *c == 0;
    const bool crossed = *a == 0 && *d == 0 && *b != 0 && *c != 0;
    if (!straight && !crossed) {
        return std::nullopt;
    }
    return PictureOrientation{*a, *b, *c, *d};
}

MediaSize PictureOrientation::apply(MediaSize size) const {
    // m_a is zero only in the crossed case, where x feeds y, so width and height swap.
    return m_a == 0 ? MediaSize{size.height, size.width} : size;
}

std::vector<std::uint8_t> PictureOrientation::apply(const std::vector<std::uint8_t>& rgba,
                                                    MediaSize size) const {
    // A buffer whose length does not match the size comes back unchanged rather than being indexed
    // out of range.
    if (upright() || rgba.size() != static_cast<std::size_t>(size.width) * size.height * 4) {
        return rgba;
    }
    const MediaSize turned = apply(size);
    // Only one of a and c (b and d) is non-zero: a negative one runs the axis backwards.
    const int x_shift = m_a + m_c < 0 ? turned.width - 1 : 0;
    const int y_shift = m_b + m_d < 0 ? turned.height - 1 : 0;
    std::vector<std::uint8_t> out(rgba.size());
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // Example: turning 4x3 with a=0, b=1, c=-1, d=0 gives 3x4; x_shift is 2, so to_x = 2 -
            // y stays in 0..2 and to_y = x in 0..3.
            const int to_x = m_a * x + m_c * y + x_shift;
            const int to_y = m_b * x + m_d * y + y_shift;
            std::memcpy(&out[(static_cast<std::size_t>(to_y) * turned.width + to_x) * 4],
                        &rgba[(static_cast<std::size_t>(y) * size.width + x) * 4], 4);
        }
    }
    return out;
}

} // namespace vz
