#pragma once

namespace vz {

// The master clock of one playback, in media seconds. The audio output re-anchors it to the
// samples it hands to the device; between anchors, and when there is no sound device, it runs
// on the steady clock at the playback rate. Not thread-safe: the playback's lock guards it.
class PlaybackClock {
public:
    [[nodiscard]] double now() const;
    // Moves the clock to pts, keeping its running state.
    void set(double pts);
    // Like set(), but a running clock a little ahead of pts stands still until pts catches up
    // instead of stepping back.
    void follow(double pts);
    void set_running(bool running);
    [[nodiscard]] bool running() const { return m_running; }
    void set_rate(double rate);
    [[nodiscard]] double rate() const { return m_rate; }

private:
    static double wall_seconds();

    double m_base_pts{0};
    double m_base_wall{0};
    double m_rate{1.0};
    bool m_running{false};
};

} // namespace vz
