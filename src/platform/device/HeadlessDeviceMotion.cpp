/*
 * Drives a motion handler from a repeating loop timer that delivers the gravity set last, or from
 * inject(). inject() runs the sample on the main loop: inline when called there, otherwise posted,
 * with the caller blocking on a future until the sample has run.
 */
#include "platform/device/HeadlessDeviceMotion.h"

#include <cmath>
#include <future>

namespace vz {

HeadlessDeviceMotion::HeadlessDeviceMotion(EventLoop& loop, bool available)
    : m_loop(loop), m_available(available) {}

void HeadlessDeviceMotion::set_update_interval(double seconds) {
    // A zero or negative interval falls back to 0.01 s.
    m_interval = seconds > 0 ? seconds : 0.01;
    if (active()) {
        // Rebuilds the timer while updates run, so the new interval takes effect now.
        arm_timer();
    }
}

void HeadlessDeviceMotion::start_updates(std::function<void(const MotionSample&)> handler) {
    // Without motion hardware or with an empty handler, nothing starts and active() stays false.
    if (!m_available || !handler) {
        return;
    }
    m_handler = std::move(handler);
    arm_timer();
}

void HeadlessDeviceMotion::stop_updates() {
    m_timer.cancel();
    m_handler = nullptr;
}

void HeadlessDeviceMotion::arm_timer() {
    // Rounds the interval to whole milliseconds: 0.1 s gives 100 ms, and 0.0155 s gives 16 ms.
    auto interval_ms = static_cast<std::int64_t>(std::llround(m_interval * 1000));
    m_timer = Timer(m_loop, interval_ms, Repeat::Yes, [this] {
        // Before any gravity is set, each interval passes without a sample.
        if (m_gravity) {
            deliver({*m_gravity});
        }
    });
}

void HeadlessDeviceMotion::deliver(const MotionSample& sample) {
    // A handler may stop the updates.
    auto handler = m_handler;
    if (handler) {
        handler(sample);
    }
}

// inject() returns true only when a handler was active at the moment the sample ran.
bool HeadlessDeviceMotion::inject(Gravity gravity) {
    if (m_loop.is_main_thread()) {
        if (!active()) {
            return false;
        }
        deliver({gravity});
        return true;
    }
    // The promise is shared with the posted task, so it outlives this call's frame whichever side
    // finishes first.
    auto taken = std::make_shared<std::promise<bool>>();
    auto answer = taken->get_future();
    std::weak_ptr<bool> alive = m_alive;
    m_loop.post([this, alive, taken, gravity] {
        // The weak pointer expires once this object is gone, so the posted task then skips the
        // member access and answers false.
        bool delivered = !alive.expired() && active();
        if (delivered) {
            deliver({gravity});
        }
        taken->set_value(delivered);
    });
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The loop went away without running the sample.
        return false;
    }
}

} // namespace vz
