#pragma once

#include "base/Result.h"
#include "platform/media/MediaHandles.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/PictureOrientation.h"
#include "platform/media/PlaybackSetup.h"
#include "platform/media/StreamDecoder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vz {

// The input of one playback as the media stack demuxes it: opening it with its options, the
// protocols it may use and a deadline; picking the picture and sound streams and opening their
// decoders; reading packets and seeking. Used from one thread; interrupt() from any thread.
class MediaDemuxer {
public:
    explicit MediaDemuxer(const PlaybackSetup& setup);
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    // Opens the input and the decoders of its best picture and sound streams; a stream whose
    // decoder does not open is left out. The message of a failure is empty when the open was
    // interrupted, which leaves nothing to report.
    [[nodiscard]] Result<void> open();
    // Makes whatever waits in the media stack give up, for good.
    void interrupt();
    [[nodiscard]] bool interrupted() const { return m_interrupted.load(); }

    // What open() found. An index is -1 for a stream that does not play.
    [[nodiscard]] int video_index() const { return m_video_index; }
    [[nodiscard]] int audio_index() const { return m_audio_index; }
    // The decoders, each handed over once.
    [[nodiscard]] std::optional<StreamDecoder> take_video_decoder();
    [[nodiscard]] std::optional<StreamDecoder> take_audio_decoder();
    // Media time of the input's first sample, and its length (0 when unknown), in seconds.
    [[nodiscard]] double start_time() const { return m_start_time; }
    [[nodiscard]] double duration() const { return m_duration; }
    // The picture as it is shown: turned upright.
    [[nodiscard]] MediaSize picture_size() const { return m_picture_size; }
    [[nodiscard]] const PictureOrientation& orientation() const { return m_orientation; }

    enum class ReadOutcome { Packet, Retry, End, Interrupted };
    // Reads the next packet. Retry: nothing yet, ask again a little later. End: the input ended
    // cleanly. A failure carries the stack's code and a message for the log.
    [[nodiscard]] Result<ReadOutcome> read(AVPacket& packet);

    // How long a packet lasts (0 when unknown), and the media time where it ends, when it has one.
    struct PacketSpan {
        double duration{0};
        std::optional<double> end;
    };
    [[nodiscard]] PacketSpan span(const AVPacket& packet) const;
    // Bytes per second read since the last figure, once half a second has passed since it.
    [[nodiscard]] std::optional<double> speed_update();

    [[nodiscard]] bool seekable() const;
    // Moves reading to the key frame at or before media time `seconds`; the error's message is
    // the stack's.
    [[nodiscard]] Result<void> seek(double seconds);

private:
    static int interrupt_callback(void* self) noexcept;
    [[nodiscard]] Result<void> fail_open(const std::string& what, int code) const;

    PlaybackSetup m_setup;
    FormatContextPtr m_input;
    std::optional<StreamDecoder> m_video_decoder;
    std::optional<StreamDecoder> m_audio_decoder;
    int m_video_index{-1};
    int m_audio_index{-1};
    double m_start_time{0};
    double m_duration{0};
    MediaSize m_picture_size;
    PictureOrientation m_orientation;

    // Read by the media stack's interrupt callback.
    std::atomic<bool> m_interrupted{false};
    // Set while opening; past the deadline the media stack is interrupted too.
    std::atomic<bool> m_opening{false};
    std::atomic<bool> m_deadline_passed{false};
    std::chrono::steady_clock::time_point m_open_deadline;

    std::chrono::steady_clock::time_point m_speed_mark;
    std::int64_t m_bytes_at_mark{0};
};

} // namespace vz
