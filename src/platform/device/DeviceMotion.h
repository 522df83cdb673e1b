#pragma once

#include <functional>

namespace vz {

// Gravity in g along the device's axes.
struct Gravity {
    double x{0};
    double y{0};
    double z{0};
};

struct MotionSample {
    Gravity gravity;
};

// Device-motion updates at an interval, delivered on the main loop.
class DeviceMotion {
public:
    virtual ~DeviceMotion() = default;

    [[nodiscard]] virtual bool available() const = 0;
    [[nodiscard]] virtual double update_interval() const = 0;
    virtual void set_update_interval(double seconds) = 0;
    // Starting again replaces the handler. Unavailable motion starts nothing.
    virtual void start_updates(std::function<void(const MotionSample&)> handler) = 0;
    virtual void stop_updates() = 0;
    [[nodiscard]] virtual bool active() const = 0;
};

} // namespace vz
