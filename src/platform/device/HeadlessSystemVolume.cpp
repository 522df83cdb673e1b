/*
 * Keeps a volume between 0 and the maximum. Values set by the app are recorded, and changes from
 * outside notify the app instead.
 */
#include "platform/device/HeadlessSystemVolume.h"

#include <algorithm>

namespace vz {

HeadlessSystemVolume::HeadlessSystemVolume(float value, float maximum)
    : m_value(std::clamp(value, 0.0f, maximum)), m_maximum(maximum) {}

void HeadlessSystemVolume::set_value(float value) {
    m_value = std::clamp(value, 0.0f, m_maximum);
    // Records the clamped value rather than the one passed in.
    m_sets.push_back(m_value);
}

// An outside change is not recorded in sets(); it only reaches on_external_change, with the
// clamped value.
void HeadlessSystemVolume::change_externally(float value) {
    m_value = std::clamp(value, 0.0f, m_maximum);
    if (on_external_change) {
        on_external_change(m_value);
    }
}

} // namespace vz
