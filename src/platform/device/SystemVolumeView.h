#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace vz {

class Slider;
class SystemVolume;

// The system volume view: a slider of class name "MPVolumeSlider" (found by that name, as
// callers do) and a route button. The slider shows the system volume; its touch-up-inside and
// value-changed actions set the system volume to its value.
class SystemVolumeView : public View {
public:
    static constexpr const char* kSliderClassName = "MPVolumeSlider";

    SystemVolumeView(SystemVolume& volume, Rect frame = {});

    [[nodiscard]] bool shows_volume_slider() const;
    void set_shows_volume_slider(bool shows);
    [[nodiscard]] bool shows_route_button() const;
    void set_shows_route_button(bool shows);

    [[nodiscard]] Size size_that_fits(Size limit) const override;

protected:
    void layout_subviews() override;

private:
    SystemVolume& m_volume;
    std::shared_ptr<Slider> m_slider;
    std::shared_ptr<View> m_route_button;
};

} // namespace vz
