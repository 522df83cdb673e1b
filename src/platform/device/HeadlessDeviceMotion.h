#pragma once

#include "base/EventLoop.h"
#include "platform/device/DeviceMotion.h"

#include <memory>
#include <optional>

namespace vz {

// Device motion that a test scripts: while updates run, the gravity set last arrives at every
// interval of loop time; inject() hands one sample over at once, from any thread. A sample always
// runs on the main loop, and the injecting thread waits until it has run; on the main loop itself
// it runs inline, so that nothing waits on itself.
class HeadlessDeviceMotion : public DeviceMotion {
public:
    explicit HeadlessDeviceMotion(EventLoop& loop, bool available = true);

    [[nodiscard]] bool available() const override { return m_available; }
    [[nodiscard]] double update_interval() const override { return m_interval; }
    void set_update_interval(double seconds) override;
    void start_updates(std::function<void(const MotionSample&)> handler) override;
    void stop_updates() override;
    [[nodiscard]] bool active() const override { return static_cast<bool>(m_handler); }

    // The reading that the next interval delivers; nothing: no reading yet.
    void set_gravity(std::optional<Gravity> gravity) { m_gravity = gravity; }
    // Delivers one sample now. Returns whether a handler took it.
    bool inject(Gravity gravity);

private:
    void deliver(const MotionSample& sample);
    void arm_timer();

    EventLoop& m_loop;
    bool m_available;
    double m_interval{0.1};
    std::function<void(const MotionSample&)> m_handler;
    std::optional<Gravity> m_gravity;
    Timer m_timer;
    // Samples posted from other threads check it before they touch this object.
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};
};

} // namespace vz
