/*
 * Backs the screen and orientation services with the host window. Bounds and scale come from the
 * host's canvas widget. Brightness is turned into a dimming level that is passed to the host.
 * Interface turns decided by the headless orientation rules first switch the window between
 * portrait and landscape, then reach the public callback.
 */
#include "platform/desktop/DesktopScreen.h"

#include "platform/desktop/DesktopHost.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace vz {
namespace {
// The darkest the window gets: at brightness 0 the app is dim but still readable.
constexpr double kDarkestDimming = 0.7;
} // namespace

DesktopScreen::DesktopScreen(DesktopHost& host) : m_host(host) {}

Rect DesktopScreen::bounds() const {
    return {0, 0, static_cast<double>(gtk_widget_get_width(m_host.canvas())),
            static_cast<double>(gtk_widget_get_height(m_host.canvas()))};
}

double DesktopScreen::scale() const {
    return gtk_widget_get_scale_factor(m_host.canvas());
}

void DesktopScreen::set_brightness(double brightness) {
    m_brightness = std::clamp(brightness, 0.0, 1.0);
    // Brightness 1 gives no dimming and 0 gives kDarkestDimming, so 0.5 gives 0.35.
    m_host.set_dimming((1.0 - m_brightness) * kDarkestDimming);
}

DesktopOrientation::DesktopOrientation(DesktopHost& host) : m_host(host) {
    // The window is switched before the optional public callback runs, so listeners see it already
    // turned.
    m_rules.on_interface_orientation_changed = [this](InterfaceOrientation orientation) {
        m_host.set_landscape(is_landscape(orientation));
        if (on_interface_orientation_changed) {
            on_interface_orientation_changed(orientation);
        }
    };
}

} // namespace vz
