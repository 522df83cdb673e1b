#pragma once

#include "platform/media/PacketQueue.h"
#include "platform/media/PlaybackBuffer.h"
#include "platform/media/PlaybackClock.h"
#include "platform/media/PlaybackNote.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vz {

// What the threads of one playback (the reader, the decoders and the sound device's callback)
// share. Every field is guarded by `mutex`; `wake` is notified on every change that a thread may
// be waiting for.
struct PlaybackCore {
    PlaybackCore(std::int64_t max_buffer_bytes, double initial_rate,
                 std::function<void(PlaybackNote)> notify);

    // Hands a note to the engine; fine under the lock, which the engine never takes.
    void send(PlaybackNote note) const;
    // Runs the clock exactly while playback moves on.
    void update_clock_locked();
    // Waits for the next packet of a stream, and starts buffering when the stream runs dry while
    // playing. Nothing once aborted.
    [[nodiscard]] std::optional<PacketQueue::Entry> next_packet(PlaybackBuffer::Stream stream);
    // Ends a buffering in progress, or reports its progress, as the buffer says.
    void settle_buffering_locked();

    mutable std::mutex mutex;
    std::condition_variable wake;

    bool aborted{false};
    bool running{false};
    bool opened{false};
    bool seek_pending{false};
    double seek_target{0};
    // Counts the seeks done; what was read or decoded before one carries an older serial.
    int serial{0};
    // Of the input, set when it opens: media time of its start, and its length (0 when unknown).
    double start_time{0};
    double duration{0};
    double rate{1.0};
    PlaybackClock clock;
    PlaybackBuffer buffer;
    // The sound device holds the clock: after opening or a seek until it plays, and while it runs
    // dry.
    bool sound_holds_clock{false};
    // Playback has begun with the first picture shown, or, where there is no picture, the first
    // sound played.
    bool picture_shown{false};
    bool sound_played{false};
    // Played to the end; the clock stands there.
    bool end_sent{false};
    // Bytes per second read from the input lately.
    double speed{0};

private:
    std::function<void(PlaybackNote)> m_notify;
};

} // namespace vz
