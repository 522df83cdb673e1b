#pragma once

#include "platform/media/MediaHandles.h"
#include "platform/media/PacketQueue.h"

#include <cstdint>
#include <optional>

namespace vz {

// The packets read ahead of the decoders, how far the input has been read, which streams have
// played to their end, and the buffering that holds playback while a stream waits for data.
// Not thread-safe: the playback's lock guards it.
class PlaybackBuffer {
public:
    enum class Stream { Video, Audio };

    explicit PlaybackBuffer(std::int64_t max_bytes) : m_max_bytes(max_bytes) {}

    // Which streams play; set once the input is open.
    void set_streams(bool video, bool audio);
    [[nodiscard]] bool has(Stream stream) const {
        return stream == Stream::Video ? m_has_video : m_has_audio;
    }
    // Starts over at media time `origin` (opening, a seek): no packet, nothing read, nothing ended.
    void restart(double origin);

    // Whether the reader should read on: below the byte limit, or, up to four times the limit, while
    // a stream is down to a few packets.
    [[nodiscard]] bool wants_more() const;
    // Queues a packet for its decoder; `end` is the media time where the packet ends, when it has one.
    void push(Stream stream, PacketPtr packet, int serial, double duration, std::optional<double> end);
    // The input has ended: each decoder gets an end mark after its last packet.
    void end_input(int serial);
    [[nodiscard]] bool input_ended() const { return m_input_ended; }
    [[nodiscard]] std::optional<PacketQueue::Entry> pop(Stream stream);

    // A stream has played to its end.
    void set_done(Stream stream);
    [[nodiscard]] bool done(Stream stream) const {
        return stream == Stream::Video ? m_video_done : m_audio_done;
    }
    // The whole input has been read and played.
    [[nodiscard]] bool finished() const { return m_input_ended && m_video_done && m_audio_done; }

    // The media time up to which the input has been read.
    [[nodiscard]] double read_until() const { return m_read_until; }
    // Whether the input has gone on without a stream: it has ended (or pauses for a while), and
    // waiting for it would wait for the whole input.
    [[nodiscard]] bool left_behind(Stream stream) const;
    // Whether any sound has been read since the last restart.
    [[nodiscard]] bool sound_read() const { return m_sound_read; }

    [[nodiscard]] bool buffering() const { return m_buffering; }
    void start_buffering();
    // Looks at a buffering in progress: its progress in percent once it has grown by a tenth, or
    // 100 when the buffering has ended (the input has ended, the buffer is full, or every stream
    // has enough waiting). Nothing to report otherwise.
    [[nodiscard]] std::optional<int> settle();

private:
    [[nodiscard]] PacketQueue& queue(Stream stream) {
        return stream == Stream::Video ? m_video_packets : m_audio_packets;
    }

    std::int64_t m_max_bytes;
    bool m_has_video{false};
    bool m_has_audio{false};
    PacketQueue m_video_packets;
    PacketQueue m_audio_packets;
    bool m_input_ended{false};
    bool m_video_done{false};
    bool m_audio_done{false};
    double m_read_until{0};
    double m_video_read_until{0};
    double m_audio_read_until{0};
    bool m_sound_read{false};
    bool m_buffering{false};
    int m_buffering_progress{0};
};

} // namespace vz
