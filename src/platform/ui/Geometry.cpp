/*
 * Computes rectangle overlaps, formats rectangles as text and parses hex colour strings.
 */
#include "platform/ui/Geometry.h"

#include "base/Log.h"

#include <algorithm>
#include <cctype>

namespace vz {

Rect Rect::intersection(const Rect& other) const {
    double left = std::max(origin.x, other.origin.x);
    double top = std::max(origin.y, other.origin.y);
    double right = std::min(max_x(), other.max_x());
    double bottom = std::min(max_y(), other.max_y());
    // Rectangles that only touch have no overlap. For {0,0,10,10} and {10,0,5,5}, left and right
    // are both 10, so the result is the default empty rectangle.
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

std::string to_string(const Rect& rect) {
    return strprintf("{{%g, %g}, {%g, %g}}", rect.x(), rect.y(), rect.width(), rect.height());
}

std::optional<Color> Color::from_hex(const std::string& text) {
    // Only length 7 or 9 with a leading '#' passes. Every later character must be a hex digit, so
    // the stoi calls below always get valid input.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
    }
    auto component = [&](std::size_t at) {
        // Two digits become a value from 0 to 1: "80" is 128, about 0.502. Without the last pair,
        // alpha stays 1.
        return std::stoi(text.substr(at, 2), nullptr, 16) / 255.0;
    };
    Color color{component(1), component(3), component(5), 1};
    if (text.size() == 9) {
        color.alpha = component(7);
    }
    return color;
}

} // namespace vz
