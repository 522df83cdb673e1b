#pragma once

#include "platform/media/MediaTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vz {

// How a decoded picture is turned to stand upright: quarter turns and mirroring, as a stream's
// display matrix asks. It maps a pixel (x, y) to (a x + c y, b x + d y), moved back into the
// picture, with each coefficient -1, 0 or 1.
class PictureOrientation {
public:
    PictureOrientation() = default;
    // The media stack's 3x3 display matrix (16.16 fixed point); nothing when it is not made of
    // quarter turns and mirrors.
    [[nodiscard]] static std::optional<PictureOrientation> from_display_matrix(const std::int32_t* matrix);

    [[nodiscard]] bool upright() const { return m_a == 1 && m_b == 0 && m_c == 0 && m_d == 1; }
    // The size of a picture once turned.
    [[nodiscard]] MediaSize apply(MediaSize size) const;
    // Turns packed RGBA rows of the given size.
    [[nodiscard]] std::vector<std::uint8_t> apply(const std::vector<std::uint8_t>& rgba,
                                                  MediaSize size) const;

private:
    PictureOrientation(int a, int b, int c, int d) : m_a(a), m_b(b), m_c(c), m_d(d) {}

    int m_a{1};
    int m_b{0};
    int m_c{0};
    int m_d{1};
};

} // namespace vz
