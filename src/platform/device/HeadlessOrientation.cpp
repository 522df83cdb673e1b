/*
 * Turns the interface orientation in response to geometry requests and rotation attempts, always
 * within the mask that the supported-orientations provider allows. Every turn goes through
 * turn_interface(), which updates the optional screen and resizes the optional window before it
 * fires on_interface_orientation_changed.
 */
#include "platform/device/HeadlessOrientation.h"

#include "platform/device/HeadlessDeviceScreen.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace vz {

HeadlessOrientation::HeadlessOrientation(HeadlessDeviceScreen* screen) : m_screen(screen) {}

void HeadlessOrientation::set_device_orientation(int value) {
    // Records every call, repeats included, so a test can see each value the app wrote.
    m_device_orientation_sets.push_back(value);
    m_device_orientation = value;
}

OrientationMask HeadlessOrientation::supported_orientations() const {
    // Without a provider, every orientation is allowed.
    return m_supported ? m_supported() : OrientationMasks::All;
}

void HeadlessOrientation::request_geometry_update(OrientationMask mask,
                                                  std::function<void(const Error&)> on_error) {
    m_geometry_requests.push_back(mask);
    // Only orientations that are both requested and supported count: landscape asked for by a
    // portrait-only app leaves 0.
    OrientationMask allowed = mask & supported_orientations();
    // A scripted refusal wins over the empty-mask error, and either one leaves the interface
    // unturned.
    std::optional<Error> failure = m_refusal;
    if (!failure && allowed == 0) {
        failure = Error{2, "None of the requested orientations are supported by the app"};
    }
    if (failure) {
        if (on_error) {
            on_error(*failure);
        }
        return;
    }
    // Succeeds without turning when the current orientation is already in the allowed mask.
    keep_within(allowed);
}

void HeadlessOrientation::attempt_rotation_to_device_orientation() {
    ++m_rotation_attempts;
    // Device orientations 1 to 4 have the numbers of the interface orientations they show.
    InterfaceOrientation wanted = m_device_orientation;
    const OrientationMask allowed = supported_orientations();
    // Face up, face down and unknown fall outside 1 to 4, so they never turn the interface
    // directly.
    if (wanted >= 1 && wanted <= 4 && orientation_in_mask(wanted, allowed)) {
        turn_interface(wanted);
        return;
    }
    // The interface never stays in an orientation that the app no longer allows.
    keep_within(allowed);
}

void HeadlessOrientation::keep_within(OrientationMask allowed) {
    if (orientation_in_mask(m_interface, allowed)) {
        return;
    }
    // Tries the orientations in their numeric order and takes the first allowed one. An empty mask
    // leaves the interface as it was.
    for (InterfaceOrientation candidate = 1; candidate <= 4; ++candidate) {
        if (orientation_in_mask(candidate, allowed)) {
            turn_interface(candidate);
            return;
        }
    }
}

void HeadlessOrientation::set_window(Window* window) {
    m_window = window;
    fit_window();
}

void HeadlessOrientation::fit_window() {
    if (m_window == nullptr) {
        return;
    }
    // Keeps the window's current sides and only decides which one runs across.
    const Size size = m_window->bounds().size;
    const double long_side = std::max(size.width, size.height);
    const double short_side = std::min(size.width, size.height);
    // A 390×844 window in landscape becomes 844×390, while a window already 844×390 in landscape
    // is left alone.
    const Size wanted = is_landscape(m_interface) ? Size{long_side, short_side} : Size{short_side, long_side};
    if (wanted.width != size.width || wanted.height != size.height) {
        m_window->set_size(wanted);
    }
}

void HeadlessOrientation::set_supported_orientations_provider(std::function<OrientationMask()> provider) {
    m_supported = std::move(provider);
}

void HeadlessOrientation::turn_interface(InterfaceOrientation orientation) {
    // Turning to the current orientation does nothing and fires no callback.
    if (orientation == m_interface) {
        return;
    }
    m_interface = orientation;
    if (m_screen) {
        m_screen->set_interface_orientation(orientation);
    }
    // The window is resized before the callback, so a listener sees the new size.
    fit_window();
    if (on_interface_orientation_changed) {
        on_interface_orientation_changed(orientation);
    }
}

} // namespace vz
