/*
 * Declares an audio session that records its category, options and active flag, and can be made to
 * fail by a test.
 */
#pragma once

#include "platform/device/AudioSession.h"

#include <optional>

namespace vz {

// An audio session that remembers what it was told and fails when a test says so.
class HeadlessAudioSession : public AudioSession {
public:
    [[nodiscard]] Result<void> set_category(AudioCategory category, AudioCategoryOptions options) override;
    [[nodiscard]] AudioCategory category() const override { return m_category; }
    [[nodiscard]] AudioCategoryOptions options() const override { return m_options; }
    [[nodiscard]] Result<void> set_active(bool active) override;
    [[nodiscard]] bool active() const override { return m_active; }

    // Passing nothing clears the failure, so later calls succeed again.
    void fail_with(std::optional<Error> error) { m_failure = std::move(error); }
    // Counts only successful set_category() calls; calls refused by fail_with() are not counted.
    [[nodiscard]] int category_changes() const { return m_category_changes; }

private:
    // Starts in SoloAmbient with no options and inactive, until the code under test sets them.
    AudioCategory m_category{AudioCategory::SoloAmbient};
    AudioCategoryOptions m_options{AudioCategoryOption::None};
    bool m_active{false};
    int m_category_changes{0};
    std::optional<Error> m_failure;
};

} // namespace vz
