#pragma once

#include "base/Result.h"
#include "platform/ui/InterfaceOrientation.h"

#include <functional>

namespace vz {

// Device orientation values, as the platform numbers them.
struct DeviceOrientations {
    static constexpr int Unknown = 0;
    static constexpr int Portrait = 1;
    static constexpr int PortraitUpsideDown = 2;
    static constexpr int LandscapeLeft = 3;
    static constexpr int LandscapeRight = 4;
    static constexpr int FaceUp = 5;
    static constexpr int FaceDown = 6;
};

// How the interface turns: the device orientation value, the scene geometry request of newer
// systems, the rotation attempt, and the app-wide answer which orientations are allowed now.
class OrientationService {
public:
    virtual ~OrientationService() = default;

    [[nodiscard]] virtual int device_orientation() const = 0;
    // Sets the device orientation value by code, as older systems allow.
    virtual void set_device_orientation(int value) = 0;
    // Asks the system to show the interface in an orientation of the mask; a refusal reaches the
    // error handler.
    virtual void request_geometry_update(OrientationMask mask,
                                         std::function<void(const Error&)> on_error) = 0;
    // Turns the interface to the device orientation when the app-wide answer allows it.
    virtual void attempt_rotation_to_device_orientation() = 0;
    // The app-wide supported-orientation answer, asked before every rotation.
    virtual void set_supported_orientations_provider(std::function<OrientationMask()> provider) = 0;
    [[nodiscard]] virtual InterfaceOrientation interface_orientation() const = 0;

    // Runs after the interface has turned.
    std::function<void(InterfaceOrientation)> on_interface_orientation_changed;
};

} // namespace vz
