/*
 * Runs audio decoding on a thread of its own. Packets come from the playback core, are decoded,
 * and are reshaped by the tempo filter at the current rate. They then go to the feed, or with no
 * device are paced against the clock. A change of packet serial marks a seek. A null packet marks
 * the end: the filter is drained and the end is recorded only if no later seek has replaced the
 * stream.
 */
#include "platform/media/AudioDecoder.h"

#include "platform/media/AudioTempoFilter.h"
#include "platform/media/MediaLog.h"

#include <chrono>
#include <utility>

namespace vz {

AudioDecoder::AudioDecoder(PlaybackCore& core, AudioFeed& feed, StreamDecoder decoder, int output_rate,
                           bool paced)
    : m_core(core), m_feed(feed), m_decoder(std::move(decoder)), m_output_rate(output_rate), m_paced(paced) {}

// The loop ends only when next_packet returns nothing, so the playback must be aborted before this
// join.
AudioDecoder::~AudioDecoder() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void AudioDecoder::start() {
    m_thread = std::thread([this] { run(); });
}

void AudioDecoder::run() noexcept {
    try {
        AudioTempoFilter filter(m_output_rate, AudioFeed::kChannels);
        int serial = -1;
        bool reported = false;
        while (auto entry = m_core.next_packet(PlaybackBuffer::Stream::Audio)) {
            // The first packet (serial -1) resets only the filter; later serial changes also flush
            // the decoder, dropping frames from before the seek.
            if (entry->serial != serial) {
                if (serial != -1) {
                    m_decoder.flush();
                }
                filter.reset();
                serial = entry->serial;
            }
            double rate = 1.0;
            {
                std::lock_guard lock(m_core.mutex);
                // The rate is read once per packet under the lock, so every frame of a packet is
                // filtered and timed at one rate.
                rate = m_core.rate;
            }
            const auto sink = [&](const std::uint8_t* data, int bytes, double pts) {
                output(data, bytes, pts, rate, serial);
            };
            m_decoder.decode(entry->packet.get(), [&](AVFrame* decoded, double pts) {
                // Only the first filter error is logged, so a broken stream does not flood the
                // log.
                if (auto pushed = filter.push(decoded, pts, rate, sink); !pushed && !reported) {
                    MediaLog::write(pushed.error().message);
                    reported = true;
                }
            });
            if (!entry->packet) {
                if (auto drained = filter.push(nullptr, 0, rate, sink); !drained) {
                    MediaLog::write(drained.error().message);
                }
                filter.reset();
                m_decoder.flush();
                std::lock_guard lock(m_core.mutex);
                // An end from a stream that a seek has already replaced is dropped.
                if (serial == m_core.serial) {
                    if (m_feed.through_device()) {
                        m_feed.push_end_locked(serial, rate);
                    } else {
                        m_core.buffer.set_done(PlaybackBuffer::Stream::Audio);
                    }
                    m_core.wake.notify_all();
                }
            }
        }
    } catch (...) {
        MediaLog::write("audio thread failed");
    }
}

void AudioDecoder::output(const std::uint8_t* data, int bytes, double pts, double rate, int serial) {
    if (m_feed.through_device()) {
        m_feed.push(data, bytes, pts, rate, serial);
        return;
    }
    // Without a device nobody plays the samples: keep pace with the clock instead.
    std::unique_lock lock(m_core.mutex);
    // Waits until the clock reaches the sample's pts. A paused clock waits for any wake; a running
    // one waits the media gap over the rate, so 0.5 s ahead at rate 2 waits 0.25 s.
    while (m_paced && !m_core.aborted && serial == m_core.serial && !m_core.seek_pending) {
        const double now = m_core.clock.now();
        if (now >= pts) {
            return;
        }
        if (!m_core.clock.running()) {
            m_core.wake.wait(lock);
        } else {
            m_core.wake.wait_for(lock, std::chrono::duration<double>((pts - now) / m_core.rate));
        }
    }
}

} // namespace vz
