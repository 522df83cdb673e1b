#include "platform/media/AudioFeed.h"

#include <algorithm>
#include <cstring>

namespace vz {
namespace {

// Sound further than this from where the previous sound ended leaves a gap (filled with
// silence) or overlaps (and is cut).
constexpr double kAudioGapSeconds = 0.02;
// Longer gaps (or overlaps) are not silence but a restart of the timestamps: the sound follows them.
constexpr double kMaxSilenceSeconds = 30.0;
// A sound device given nothing for this long no longer holds the clock.
constexpr double kMaxDrySeconds = 0.5;

} // namespace

void AudioFeed::configure_locked(int sample_rate, std::optional<double> device_latency) {
    m_through_device = device_latency.has_value();
    m_device_latency = device_latency.value_or(0.0);
    m_bytes_per_second = sample_rate * kFrameBytes;
    m_byte_limit = static_cast<std::size_t>(m_bytes_per_second / 4);
}

std::size_t AudioFeed::bytes_for(double seconds) const {
    const auto frames = static_cast<std::size_t>(std::max(0.0, seconds) *
                                                 static_cast<double>(m_bytes_per_second / kFrameBytes));
    return frames * kFrameBytes;
}

void AudioFeed::restart_locked(double origin) {
    m_chunks.clear();
    m_bytes = 0;
    m_next_pts = origin;
    m_core.sound_holds_clock = m_through_device;
    m_dry_bytes = 0;
    // The first sound the device plays is heard one device buffer later: the clock waits there.
    m_core.clock.set(origin - m_device_latency * m_core.rate);
}

void AudioFeed::push(const std::uint8_t* data, int bytes, double pts, double rate, int serial) {
    std::unique_lock lock(m_core.mutex);
    m_core.wake.wait(lock,
                     [&] { return m_core.aborted || serial != m_core.serial || m_bytes < m_byte_limit; });
    if (m_core.aborted || serial != m_core.serial) {
        return;
    }
    // The sound follows its timestamps: silence fills a gap, and what overlaps sound already
    // queued (or lies before a seek's target) is cut.
    const double seconds_per_byte = rate / m_bytes_per_second;
    const double gap = pts - m_next_pts;
    if (gap > kAudioGapSeconds && gap < kMaxSilenceSeconds) {
        const std::size_t silence = bytes_for(gap / rate);
        m_chunks.push_back(Chunk{{}, silence, 0, m_next_pts, rate, serial});
        m_bytes += silence;
    } else if (gap < -kAudioGapSeconds && gap > -kMaxSilenceSeconds) {
        const std::size_t cut = bytes_for(-gap / rate);
        if (cut >= static_cast<std::size_t>(bytes)) {
            return;
        }
        data += cut;
        bytes -= static_cast<int>(cut);
        pts += static_cast<double>(cut) * seconds_per_byte;
    }
    const auto size = static_cast<std::size_t>(bytes);
    m_chunks.push_back(Chunk{std::vector<std::uint8_t>(data, data + size), size, 0, pts, rate, serial});
    m_bytes += size;
    m_next_pts = pts + static_cast<double>(size) * seconds_per_byte;
}

void AudioFeed::push_end_locked(int serial, double rate) {
    m_chunks.push_back(Chunk{{}, 0, 0, 0, rate, serial, true});
}

void AudioFeed::fill(std::uint8_t* out, int bytes) noexcept {
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    std::lock_guard lock(m_core.mutex);
    if (!m_core.running || m_core.buffer.buffering() || m_core.aborted) {
        return;
    }
    std::size_t written = 0;
    const auto wanted = static_cast<std::size_t>(bytes);
    std::optional<double> anchor;
    double anchor_rate = 1.0;
    while (written < wanted && !m_chunks.empty()) {
        Chunk& chunk = m_chunks.front();
        if (chunk.serial != m_core.serial || chunk.end) {
            if (chunk.end && chunk.serial == m_core.serial) {
                m_core.buffer.set_done(PlaybackBuffer::Stream::Audio);
            }
            m_bytes -= chunk.size - chunk.offset;
            m_chunks.pop_front();
            continue;
        }
        if (!anchor) {
            anchor = chunk.pts + static_cast<double>(chunk.offset) / m_bytes_per_second * chunk.rate;
            anchor_rate = chunk.rate;
        }
        const std::size_t count = std::min(wanted - written, chunk.size - chunk.offset);
        if (!chunk.data.empty()) {
            std::memcpy(out + written, chunk.data.data() + chunk.offset, count);
        }
        chunk.offset += count;
        written += count;
        m_bytes -= count;
        if (chunk.offset == chunk.size) {
            m_chunks.pop_front();
        }
    }
    const bool held = m_core.sound_holds_clock;
    if (anchor) {
        // The clock follows what the device plays: what it gets now is heard one buffer later.
        m_core.clock.follow(*anchor - m_device_latency * anchor_rate);
        m_core.sound_played = true;
    }
    if (written == wanted) {
        m_core.sound_holds_clock = false;
        m_dry_bytes = 0;
    } else {
        // Run dry: the clock waits for the sound, unless the sound has ended, the input has left
        // it behind, or, beside a picture that can go on alone, it stays away too long.
        m_dry_bytes += wanted - written;
        const PlaybackBuffer& buffer = m_core.buffer;
        const bool expected = !buffer.done(PlaybackBuffer::Stream::Audio) &&
                              !(buffer.sound_read() && buffer.left_behind(PlaybackBuffer::Stream::Audio));
        m_core.sound_holds_clock = expected && (!buffer.has(PlaybackBuffer::Stream::Video) ||
                                                m_dry_bytes < bytes_for(kMaxDrySeconds));
    }
    if (m_core.sound_holds_clock != held) {
        m_core.update_clock_locked();
    }
    m_core.wake.notify_all();
}

} // namespace vz
