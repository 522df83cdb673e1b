/*
 * Holds what the reader has read ahead, one PacketQueue per stream, and tracks how far the input
 * has been read, overall and per stream. restart() clears all of it for an open or a seek. push()
 * and end_input() fill the queues, and pop() drains them for the decoders. wants_more() throttles
 * the reader by bytes and packet counts. After start_buffering(), the caller polls settle() to
 * learn the progress and when buffering ends. set_streams() must come before restart(), which
 * derives the done flags from it.
 */
#include "platform/media/PlaybackBuffer.h"

#include <algorithm>

namespace vz {
namespace {

// Over the byte limit, a stream with fewer packets than this still pulls the reader along.
constexpr std::size_t kMinQueuedPackets = 8;
// Buffering ends once every stream has this much media waiting.
constexpr double kBufferingGoalSeconds = 1.0;
// A stream this far behind where the input has been read has ended, or pauses for a while.
constexpr double kLeftBehindSeconds = 2.0;

} // namespace

void PlaybackBuffer::set_streams(bool video, bool audio) {
    m_has_video = video;
    m_has_audio = audio;
}

void PlaybackBuffer::restart(double origin) {
    m_video_packets.clear();
    m_audio_packets.clear();
    m_input_ended = false;
    // A stream the input lacks counts as done from the start, so finished() never waits for it.
    m_video_done = !m_has_video;
    m_audio_done = !m_has_audio;
    m_read_until = origin;
    m_video_read_until = origin;
    m_audio_read_until = origin;
    m_sound_read = false;
}

bool PlaybackBuffer::wants_more() const {
    const std::int64_t bytes = m_video_packets.bytes() + m_audio_packets.bytes();
    // Example with a limit of 1000: 500 bytes reads on; 4000 or more stops; at 2000 it reads on
    // only while a present stream holds fewer than 8 packets.
    if (bytes < m_max_bytes) {
        return true;
    }
    if (bytes >= 4 * m_max_bytes) {
        return false;
    }
    return (m_has_video && m_video_packets.count() < kMinQueuedPackets) ||
           (m_has_audio && m_audio_packets.count() < kMinQueuedPackets);
}

void PlaybackBuffer::push(Stream stream, PacketPtr packet, int serial, double duration,
                          std::optional<double> end) {
    if (end) {
        // Only packets that carry an end time move the read positions, and only such an audio
        // packet marks sound as read.
        m_read_until = std::max(m_read_until, *end);
        double& stream_until = stream == Stream::Video ? m_video_read_until : m_audio_read_until;
        stream_until = std::max(stream_until, *end);
        m_sound_read = m_sound_read || stream == Stream::Audio;
    }
    queue(stream).push(std::move(packet), serial, duration);
}

void PlaybackBuffer::end_input(int serial) {
    m_input_ended = true;
    if (m_has_video) {
        m_video_packets.push_end(serial);
    }
    if (m_has_audio) {
        m_audio_packets.push_end(serial);
    }
}

std::optional<PacketQueue::Entry> PlaybackBuffer::pop(Stream stream) {
    return queue(stream).pop();
}

void PlaybackBuffer::set_done(Stream stream) {
    (stream == Stream::Video ? m_video_done : m_audio_done) = true;
}

bool PlaybackBuffer::left_behind(Stream stream) const {
    const double stream_until = stream == Stream::Video ? m_video_read_until : m_audio_read_until;
    // Example: with the input read to 10 s and video to 7.5 s, the gap is 2.5 s, over 2 s, so
    // video is left behind.
    return m_read_until - stream_until > kLeftBehindSeconds;
}

void PlaybackBuffer::start_buffering() {
    m_buffering = true;
    m_buffering_progress = 0;
}

std::optional<int> PlaybackBuffer::settle() {
    if (!m_buffering) {
        return std::nullopt;
    }
    // Streams that have ended, or that the input has left behind, hold nothing up.
    double waiting = kBufferingGoalSeconds;
    // waiting starts at the goal, so when no stream is counted it stays there and the buffering
    // ends below.
    if (m_has_video && !m_video_done && !left_behind(Stream::Video)) {
        waiting = std::min(waiting, m_video_packets.seconds());
    }
    if (m_has_audio && !m_audio_done && !left_behind(Stream::Audio)) {
        waiting = std::min(waiting, m_audio_packets.seconds());
    }
    const bool full = m_video_packets.bytes() + m_audio_packets.bytes() >= m_max_bytes;
    // Any one of the three conditions ends buffering, and the final report is always 100.
    if (m_input_ended || full || waiting >= kBufferingGoalSeconds) {
        m_buffering = false;
        return 100;
    }
    const int progress = static_cast<int>(waiting / kBufferingGoalSeconds * 100);
    // Reports come in steps of at least 10: with 30 last reported, 0.35 s waiting (35) reports
    // nothing, and 0.42 s (42) is reported. Since the counter starts at 0, the first report needs
    // at least 10.
    if (progress < m_buffering_progress + 10) {
        return std::nullopt;
    }
    m_buffering_progress = progress;
    return progress;
}

} // namespace vz
