/*
 * Reports screen bounds that swap width and height in landscape, and a brightness held within 0 to
 * 1.
 */
#include "platform/device/HeadlessDeviceScreen.h"

#include <algorithm>

namespace vz {

HeadlessDeviceScreen::HeadlessDeviceScreen(Size portrait_size, double scale)
    : m_portrait_size(portrait_size), m_scale(scale) {}

Rect HeadlessDeviceScreen::bounds() const {
    if (is_landscape(m_orientation)) {
        // In landscape the sides swap: a 390×844 portrait screen gives 844×390 bounds.
        return {0, 0, m_portrait_size.height, m_portrait_size.width};
    }
    return {0, 0, m_portrait_size.width, m_portrait_size.height};
}

void HeadlessDeviceScreen::set_brightness(double brightness) {
    // Out-of-range brightness is held at the nearest limit: 1.4 becomes 1.0.
    m_brightness = std::clamp(brightness, 0.0, 1.0);
}

} // namespace vz
