#pragma once

#include "platform/device/SystemVolume.h"

#include <functional>

namespace vz {

// The volume on the desktop is the app's own output volume, from 0 to 1: set values go to the
// output that the app points it at (the player's audio gain). Main loop only.
class DesktopSystemVolume : public SystemVolume {
public:
    explicit DesktopSystemVolume(float value = 1.0f);

    [[nodiscard]] float value() const override { return m_value; }
    [[nodiscard]] float maximum() const override { return 1.0f; }
    void set_value(float value) override;

    // Where set values go; it gets the current value at once.
    void set_output(std::function<void(float)> output);

private:
    float m_value;
    std::function<void(float)> m_output;
};

} // namespace vz
