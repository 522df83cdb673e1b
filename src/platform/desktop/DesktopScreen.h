#pragma once

#include "platform/device/DeviceScreen.h"
#include "platform/device/HeadlessOrientation.h"

namespace vz {

class DesktopHost;

// The screen as the app's window shows it: its bounds are the window's, its scale the window's.
// A desktop app cannot set the display's brightness, so the window dims itself with a black
// layer instead; the brightness reads back as set. Main loop only.
class DesktopScreen : public DeviceScreen {
public:
    explicit DesktopScreen(DesktopHost& host);

    [[nodiscard]] Rect bounds() const override;
    [[nodiscard]] double scale() const override;
    [[nodiscard]] double brightness() const override { return m_brightness; }
    void set_brightness(double brightness) override;

private:
    DesktopHost& m_host;
    double m_brightness{1.0};
};

// Orientation on the desktop: the rules of the headless service (which answers the app-wide
// question and turns the interface), with a turned interface swapping the window between portrait
// and landscape.
class DesktopOrientation : public OrientationService {
public:
    explicit DesktopOrientation(DesktopHost& host);

    [[nodiscard]] int device_orientation() const override { return m_rules.device_orientation(); }
    void set_device_orientation(int value) override { m_rules.set_device_orientation(value); }
    void request_geometry_update(OrientationMask mask, std::function<void(const Error&)> on_error) override {
        m_rules.request_geometry_update(mask, std::move(on_error));
    }
    void attempt_rotation_to_device_orientation() override {
        m_rules.attempt_rotation_to_device_orientation();
    }
    void set_supported_orientations_provider(std::function<OrientationMask()> provider) override {
        m_rules.set_supported_orientations_provider(std::move(provider));
    }
    [[nodiscard]] InterfaceOrientation interface_orientation() const override {
        return m_rules.interface_orientation();
    }

private:
    DesktopHost& m_host;
    HeadlessOrientation m_rules;
};

} // namespace vz
