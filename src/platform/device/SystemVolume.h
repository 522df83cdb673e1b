#pragma once

#include <functional>

namespace vz {

// The system output volume, from 0 to maximum().
class SystemVolume {
public:
    virtual ~SystemVolume() = default;

    [[nodiscard]] virtual float value() const = 0;
    [[nodiscard]] virtual float maximum() const = 0;
    // Values outside 0..maximum are pulled in.
    virtual void set_value(float value) = 0;

    // Runs when the volume changes from outside the app (keys, other apps).
    std::function<void(float)> on_external_change;
};

} // namespace vz
