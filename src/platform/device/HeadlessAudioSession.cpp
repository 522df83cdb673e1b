/*
 * Changes the recorded session state, unless a test has set a failure with fail_with().
 */
#include "platform/device/HeadlessAudioSession.h"

namespace vz {

Result<void> HeadlessAudioSession::set_category(AudioCategory category, AudioCategoryOptions options) {
    // A set failure is returned and the stored category, options and active flag stay as they
    // were.
    if (m_failure) {
        return *m_failure;
    }
    m_category = category;
    m_options = options;
    // Counts every successful call, including ones that set the same category again.
    ++m_category_changes;
    return {};
}

Result<void> HeadlessAudioSession::set_active(bool active) {
    if (m_failure) {
        return *m_failure;
    }
    m_active = active;
    return {};
}

} // namespace vz
