#pragma once

#include "platform/device/OrientationService.h"

#include <optional>
#include <vector>

namespace vz {

class HeadlessDeviceScreen;
class Window;

// Orientation handling that a test scripts and reads back: what the physical device shows, which
// geometry requests were made, whether they are refused, and how the interface turned. When given
// a screen, its bounds follow the interface orientation.
class HeadlessOrientation : public OrientationService {
public:
    explicit HeadlessOrientation(HeadlessDeviceScreen* screen = nullptr);

    [[nodiscard]] int device_orientation() const override { return m_device_orientation; }
    void set_device_orientation(int value) override;
    void request_geometry_update(OrientationMask mask, std::function<void(const Error&)> on_error) override;
    void attempt_rotation_to_device_orientation() override;
    void set_supported_orientations_provider(std::function<OrientationMask()> provider) override;
    [[nodiscard]] InterfaceOrientation interface_orientation() const override { return m_interface; }

    // Without a desktop host nothing else turns the window: its size follows the interface
    // orientation (the long side across in landscape).
    void set_window(Window* window);

    // The device is physically turned; nothing rotates until something asks.
    void turn_device(int value) { m_device_orientation = value; }
    // Makes the next geometry requests fail with this error (nothing: succeed).
    void refuse_geometry_updates(std::optional<Error> error) { m_refusal = std::move(error); }

    [[nodiscard]] const std::vector<OrientationMask>& geometry_requests() const {
        return m_geometry_requests;
    }
    [[nodiscard]] const std::vector<int>& device_orientation_sets() const {
        return m_device_orientation_sets;
    }
    [[nodiscard]] int rotation_attempts() const { return m_rotation_attempts; }
    [[nodiscard]] OrientationMask supported_orientations() const;

private:
    void turn_interface(InterfaceOrientation orientation);
    void fit_window();
    // Turns to the first allowed orientation unless the current one is allowed.
    void keep_within(OrientationMask allowed);

    HeadlessDeviceScreen* m_screen;
    Window* m_window{nullptr};
    int m_device_orientation{DeviceOrientations::Portrait};
    InterfaceOrientation m_interface{InterfaceOrientations::Portrait};
    std::function<OrientationMask()> m_supported;
    std::optional<Error> m_refusal;
    std::vector<OrientationMask> m_geometry_requests;
    std::vector<int> m_device_orientation_sets;
    int m_rotation_attempts{0};
};

} // namespace vz
