/*
 * Declares a screen whose portrait size and scale are fixed at construction, while the interface
 * orientation and brightness can be changed later.
 */
#pragma once

#include "platform/device/DeviceScreen.h"
#include "platform/ui/InterfaceOrientation.h"

namespace vz {

// A screen of a given portrait size whose bounds turn with the interface orientation.
class HeadlessDeviceScreen : public DeviceScreen {
public:
    // By default the portrait size is 390×844 points at a scale of 3.
    explicit HeadlessDeviceScreen(Size portrait_size = {390, 844}, double scale = 3.0);

    [[nodiscard]] Rect bounds() const override;
    [[nodiscard]] double scale() const override { return m_scale; }
    [[nodiscard]] double brightness() const override { return m_brightness; }
    void set_brightness(double brightness) override;

    [[nodiscard]] InterfaceOrientation interface_orientation() const { return m_orientation; }
    // Changing the orientation changes what bounds() returns. HeadlessOrientation calls this
    // whenever the interface turns.
    void set_interface_orientation(InterfaceOrientation orientation) { m_orientation = orientation; }

private:
    Size m_portrait_size;
    double m_scale;
    // Brightness starts at the middle of its 0 to 1 range.
    double m_brightness{0.5};
    InterfaceOrientation m_orientation{InterfaceOrientations::Portrait};
};

} // namespace vz
