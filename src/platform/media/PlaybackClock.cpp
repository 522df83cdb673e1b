#include "platform/media/PlaybackClock.h"

#include <chrono>

namespace vz {

double PlaybackClock::wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PlaybackClock::now() const {
    if (!m_running) {
        return m_base_pts;
    }
    return m_base_pts + (wall_seconds() - m_base_wall) * m_rate;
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
