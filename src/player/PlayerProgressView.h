#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace vz {

class ProgressBar;
class Resources;
class Slider;

// The progress control: a slider (value = play position in seconds) over a bar of the buffered
// part, with a touch area that reaches 30 pt above its top edge and 10 pt below its bottom edge.
class PlayerProgressView : public View {
public:
    static constexpr double kGrowth = 20;
    static constexpr double kLift = 10;

    explicit PlayerProgressView(Resources& resources, Rect frame = {});

    [[nodiscard]] Slider& sliderView() const { return *m_sliderView; }
    [[nodiscard]] ProgressBar& progressView() const { return *m_progressView; }

    // The slider's bounds and value, in seconds; the buffered bar is left alone.
    [[nodiscard]] float maximumValue() const;
    void setMaximumValue(float value);
    [[nodiscard]] float minimumValue() const;
    void setMinimumValue(float value);
    [[nodiscard]] float value() const;
    void setValue(float value);
    // The playable duration in seconds; updatePlayableUI draws it.
    [[nodiscard]] float cacheValue() const { return m_cacheValue; }
    void setCacheValue(float value) { m_cacheValue = value; }
    void updatePlayableUI();

    // The touch area in the given rectangle's coordinates, for a frame or bounds of this view.
    [[nodiscard]] static Rect touch_area(const Rect& rect);
    // Whether the control is on screen and takes touches, so that its touch area applies.
    [[nodiscard]] bool takes_touches() const;

    [[nodiscard]] View* hit_test(Point point) override;

protected:
    void layout_subviews() override;

private:
    std::shared_ptr<ProgressBar> m_progressView;
    std::shared_ptr<Slider> m_sliderView;
    float m_cacheValue{0};
};

} // namespace vz
