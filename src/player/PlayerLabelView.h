#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace vz {

class DelayedCalls;
class Label;

// The information labels of the controls: position, duration, resolution, download speed and
// the state of a stream switch.
class PlayerLabelView : public View {
public:
    static constexpr std::int64_t kChangeStateHideMs = 5000;

    explicit PlayerLabelView(DelayedCalls& delayed_calls, Rect frame = {});

    // "mm:ss" below an hour, "h:mm:ss" from one hour on; negative, not-a-number and infinite
    // inputs give 00:00.
    [[nodiscard]] static std::string formatTimeInterval(double seconds);

    void updateDuration(double seconds);
    void updatePositon(double seconds);
    void updateResolution(double width, double height);
    // Bytes per second, shown in KiB per second.
    void updateSpeed(double bytes_per_second);
    void showStartChangeMedia();
    void showEndChangeMedia(bool success);
    void hideChangeStreamStateLabel();

    [[nodiscard]] Label& currentPositionLabel() const { return *m_currentPositionLabel; }
    [[nodiscard]] Label& durationLabel() const { return *m_durationLabel; }
    [[nodiscard]] Label& resolutionLabel() const { return *m_resolutionLabel; }
    [[nodiscard]] Label& speedLabel() const { return *m_speedLabel; }
    [[nodiscard]] Label& changeStreamStateLabel() const { return *m_changeStreamStateLabel; }

protected:
    void layout_subviews() override;

private:
    DelayedCalls& m_delayed_calls;
    std::shared_ptr<Label> m_currentPositionLabel;
    std::shared_ptr<Label> m_durationLabel;
    std::shared_ptr<Label> m_resolutionLabel;
    std::shared_ptr<Label> m_speedLabel;
    std::shared_ptr<Label> m_changeStreamStateLabel;
};

} // namespace vz
