#pragma once

#include "platform/ui/Geometry.h"

namespace vz {

// The main screen: its bounds in points (wide while the interface is in landscape), its scale and
// its brightness from 0 to 1.
class DeviceScreen {
public:
    virtual ~DeviceScreen() = default;

    [[nodiscard]] virtual Rect bounds() const = 0;
    [[nodiscard]] virtual double scale() const = 0;
    [[nodiscard]] virtual double brightness() const = 0;
    // Values outside 0..1 are pulled in.
    virtual void set_brightness(double brightness) = 0;
};

} // namespace vz
