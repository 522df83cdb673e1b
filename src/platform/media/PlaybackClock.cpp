#include "platform/media/PlaybackClock.h"

#include <algorithm>
#include <chrono>

namespace vz {

double PlaybackClock::wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PlaybackClock::now() const {
    if (!m_running) {
        return m_base_pts;
    }
    // The base may lie ahead in wall time while the clock stands still (see follow()).
    return m_base_pts + std::max(0.0, wall_seconds() - m_base_wall) * m_rate;
}

void PlaybackClock::follow(double pts) {
    // Further ahead than this, the clock steps back after all.
    constexpr double kMaxStandStillSeconds = 0.25;
    const double current = now();
    if (m_running && pts < current && current - pts < kMaxStandStillSeconds && m_rate > 0) {
        m_base_pts = current;
        m_base_wall = wall_seconds() + (current - pts) / m_rate;
        return;
    }
    set(pts);
}

void PlaybackClock::set(double pts) {
    m_base_pts = pts;
    m_base_wall = wall_seconds();
}

void PlaybackClock::set_running(bool running) {
    if (running == m_running) {
        return;
    }
    m_base_pts = now();
    m_base_wall = wall_seconds();
    m_running = running;
}

void PlaybackClock::set_rate(double rate) {
    m_base_pts = now();
    m_base_wall = wall_seconds();
    m_rate = rate;
}

} // namespace vz
