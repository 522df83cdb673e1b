#pragma once

#include "platform/media/PlaybackCore.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace vz {

// The sound on its way to the sound device, as packed signed 16-bit stereo: the audio decoder
// queues it with its media times (silence fills a gap, an overlap is cut), and the device's
// callback takes it and moves the clock to what it plays. Guarded by the playback's lock.
class AudioFeed {
public:
    static constexpr int kChannels = 2;
    static constexpr int kFrameBytes = kChannels * 2;

    explicit AudioFeed(PlaybackCore& core) : m_core(core) {}
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    // Once the input is open: the output's sample rate, and the device's latency when a sound
    // device plays the feed.
    void configure_locked(int sample_rate, std::optional<double> device_latency);
    // Whether a sound device plays the feed; fixed once the input is open.
    [[nodiscard]] bool through_device() const { return m_through_device; }
    // Starts over after opening or a seek to media time `origin`: the clock waits for the device.
    void restart_locked(double origin);

    // Queues sound decoded under `serial`, once there is room; drops it when a seek has made it stale.
    void push(const std::uint8_t* data, int bytes, double pts, double rate, int serial);
    // Marks the end of the sound: the stream has played once the device reaches it.
    void push_end_locked(int serial, double rate);
    // The sound device's callback: fills exactly `bytes` bytes.
    void fill(std::uint8_t* out, int bytes) noexcept;

private:
    struct Chunk {
        std::vector<std::uint8_t> data; // empty: `size` bytes of silence
        std::size_t size{0};
        std::size_t offset{0};
        double pts{0};
        double rate{1.0};
        int serial{0};
        bool end{false};
    };

    [[nodiscard]] std::size_t bytes_for(double seconds) const;

    PlaybackCore& m_core;
    std::deque<Chunk> m_chunks;
    std::size_t m_bytes{0};
    std::size_t m_byte_limit{0};
    int m_bytes_per_second{0};
    bool m_through_device{false};
    double m_device_latency{0};
    // Media time where the next queued sample belongs.
    double m_next_pts{0};
    // What the device was given no sound for since it last had enough.
    std::size_t m_dry_bytes{0};
};

} // namespace vz
