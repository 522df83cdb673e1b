#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz {

class DelayedCalls;
class Label;

// The information labels of the controls: position, duration, resolution, download speed and
// the state of a stream switch. The labels stand in a row, each as wide as its text measures, and
// wrap onto more rows, aligned to the right, where the view is narrower than the row.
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

    // The room the shown labels take within the limit's width; an unbounded width keeps one row.
    [[nodiscard]] Size size_that_fits(Size limit) const override;

protected:
    void layout_subviews() override;

private:
    struct Flow {
        // One frame per label, in the order of the row; a label that shows nothing gets none.
        std::vector<std::pair<Label*, Rect>> frames;
        Size size;
    };
    [[nodiscard]] Flow flow(double width) const;
    void show(Label& label, std::string text);
    // A text or a label's visibility changed: the labels, and whoever sized this view, lay out again.
    void text_changed();

    DelayedCalls& m_delayed_calls;
    std::shared_ptr<Label> m_currentPositionLabel;
    std::shared_ptr<Label> m_durationLabel;
    std::shared_ptr<Label> m_resolutionLabel;
    std::shared_ptr<Label> m_speedLabel;
    std::shared_ptr<Label> m_changeStreamStateLabel;
};

} // namespace vz
