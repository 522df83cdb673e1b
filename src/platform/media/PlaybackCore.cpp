/*
 * Holds what one playback's threads share (mutex, condition variable, clock and packet buffer) and
 * derives from it when the clock runs and when buffering starts and ends. next_packet is where a
 * decoder blocks for its stream's next packet. While it waits, it may start buffering.
 * settle_buffering_locked then reports progress or the end. Notes go out through the stored
 * callback while the lock is held.
 */
#include "platform/media/PlaybackCore.h"

#include <utility>

namespace vz {

PlaybackCore::PlaybackCore(std::int64_t max_buffer_bytes, double initial_rate,
                           std::function<void(PlaybackNote)> notify)
    : rate(initial_rate), buffer(max_buffer_bytes), m_notify(std::move(notify)) {
    // The clock starts with the initial rate and stopped; update_clock_locked() starts it.
    clock.set_rate(rate);
}

void PlaybackCore::send(PlaybackNote note) const {
    m_notify(note);
}

void PlaybackCore::update_clock_locked() {
    // The clock runs only when every condition holds. Any pending buffering, unplayed sound, or
    // the end stops it where it stands.
    clock.set_running(running && opened && !buffer.buffering() && !sound_holds_clock && !end_sent);
}

std::optional<PacketQueue::Entry> PlaybackCore::next_packet(PlaybackBuffer::Stream stream) {
    std::unique_lock lock(mutex);
    while (!aborted) {
        if (auto entry = buffer.pop(stream)) {
            // A pop shrinks the buffer, so waiting threads are woken to re-check it.
            wake.notify_all();
            return entry;
        }
        // Buffering starts once playback has begun, and not for a stream that the input has left
        // behind.
        const bool begun = buffer.has(PlaybackBuffer::Stream::Video) ? picture_shown : sound_played;
        // Buffering cannot start twice, and not while a seek is pending or after the input has
        // ended.
        if (running && opened && !buffer.input_ended() && !buffer.buffering() && !seek_pending && begun &&
            !buffer.left_behind(stream)) {
            buffer.start_buffering();
            update_clock_locked();
            send(PlaybackNote{PlaybackNote::Kind::BufferingStart});
            // Settling at once can end the buffering immediately, for instance when the buffer is
            // already full with another stream's packets.
            settle_buffering_locked();
        }
        // The wait releases the lock, and every wake re-checks the abort flag and the queue.
        wake.wait(lock);
    }
    return std::nullopt;
}

void PlaybackCore::settle_buffering_locked() {
    const std::optional<int> progress = buffer.settle();
    if (!progress) {
        return;
    }
    // Still buffering means the result is a progress step of at least a tenth.
    if (buffer.buffering()) {
        send(PlaybackNote{PlaybackNote::Kind::BufferingUpdate, 0, 0, 0, *progress});
        return;
    }
    // The clock may run again, and decoders waiting for the end are woken before the final notes
    // are sent.
    update_clock_locked();
    wake.notify_all();
    send(PlaybackNote{PlaybackNote::Kind::BufferingUpdate, 0, 0, 0, 100});
    send(PlaybackNote{PlaybackNote::Kind::BufferingEnd});
}

} // namespace vz
