/*
 * Holds a volume clamped to 0..1 and pushes it to an optional output callback each time it is set
 * and whenever an output is attached.
 */
#include "platform/desktop/DesktopSystemVolume.h"

#include <algorithm>

namespace vz {

DesktopSystemVolume::DesktopSystemVolume(float value) : m_value(std::clamp(value, 0.0f, 1.0f)) {}

void DesktopSystemVolume::set_value(float value) {
    // A value of 1.5 is stored and sent as 1, and -0.2 as 0.
    m_value = std::clamp(value, 0.0f, 1.0f);
    if (m_output) {
        m_output(m_value);
    }
}

void DesktopSystemVolume::set_output(std::function<void(float)> output) {
    m_output = std::move(output);
    if (m_output) {
        m_output(m_value);
    }
}

} // namespace vz
