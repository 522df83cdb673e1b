/*
 * Opens a media input through libavformat with a user agent, a read timeout, a protocol whitelist
 * and a deadline for preparing, then picks its video and audio streams and opens a decoder for
 * each. The interrupt callback aborts blocking calls when interrupt() is called from another
 * thread or while opening runs past the deadline, and fail_open() turns those cases into their own
 * errors. After a successful open(), the decoders are handed out once through take_video_decoder()
 * and take_audio_decoder(), and read(), span(), speed_update(), seekable() and seek() work on the
 * opened input.
 */
#include "platform/media/MediaDemuxer.h"

#include "base/Log.h"
#include "platform/media/MediaLog.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <utility>

namespace vz {
namespace {

// Sent only when the setup's options name no user agent of their own.
constexpr const char* kUserAgent = "Verezod-Player/3.0";
// Reads that stall this long fail the playback.
constexpr const char* kReadTimeoutMicroseconds = "15000000";

// The protocols an input may use, also for what it refers to (playlists, redirects).
const char* allowed_protocols(const std::string& url) {
    // Only URLs starting with "file:" may use the file protocol; any other input, and all it
    // refers to, is limited to network protocols.
    return url.rfind("file:", 0) == 0 ? "file" : "http,https,tcp,tls";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double stream_seconds(std::int64_t ts, const AVStream* stream) {
    return static_cast<double>(ts) * av_q2d(stream->time_base);
}

} // namespace

MediaDemuxer::MediaDemuxer(const PlaybackSetup& setup) : m_setup(setup) {}

void MediaDemuxer::interrupt() {
    m_interrupted.store(true);
}

// A nonzero return makes the blocked call give up; the deadline is only enforced while m_opening
// is set, so later reads are not cut short.
int MediaDemuxer::interrupt_callback(void* self) noexcept {
    auto* demuxer = static_cast<MediaDemuxer*>(self);
    if (demuxer->m_interrupted.load()) {
        return 1;
    }
    if (demuxer->m_opening.load() && std::chrono::steady_clock::now() >= demuxer->m_open_deadline) {
        demuxer->m_deadline_passed.store(true);
        return 1;
    }
    return 0;
}

Result<void> MediaDemuxer::fail_open(const std::string& what, int code) const {
    // An interruption wins over the deadline and carries an empty message.
    if (m_interrupted.load()) {
        return Error{AVERROR_EXIT, ""};
    }
    if (m_deadline_passed.load()) {
        const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(m_setup.prepare_deadline);
        // The deadline is shown in whole seconds, e.g. 2.5 s is reported as 2 s.
        return Error{AVERROR_EXIT, strprintf("open failed: not prepared within %lld s",
                                             static_cast<long long>(deadline.count()))};
    }
    return Error{code, what + av_error_text(code)};
}

Result<void> MediaDemuxer::open() {
    AVDictionary* options = nullptr;
    bool has_user_agent = false;
    for (const auto& [key, value] : m_setup.input_options) {
        has_user_agent = has_user_agent || key == "user_agent";
        if (av_dict_set(&options, key.c_str(), value.c_str(), 0) < 0) {
            av_dict_free(&options);
            return Error{AVERROR(EINVAL), "open failed: bad option " + key};
        }
    }
    int ret = 0;
    if (!has_user_agent) {
        ret = av_dict_set(&options, "user_agent", kUserAgent, 0);
    }
    // Each later option is set only if the earlier ones succeeded; a failure then allocates no
    // context and reports out of memory.
    if (ret >= 0) {
        ret = av_dict_set(&options, "rw_timeout", kReadTimeoutMicroseconds, 0);
    }
    if (ret >= 0) {
        ret = av_dict_set(&options, "protocol_whitelist", allowed_protocols(m_setup.url), 0);
    }
    AVFormatContext* raw = ret >= 0 ? avformat_alloc_context() : nullptr;
    if (raw == nullptr) {
        av_dict_free(&options);
        return Error{AVERROR(ENOMEM), "open failed: out of memory"};
    }
    // Installed before opening so that a stalled connect or read during open can be aborted.
    raw->interrupt_callback.callback = &MediaDemuxer::interrupt_callback;
    raw->interrupt_callback.opaque = this;
    // The deadline is written before m_opening is set, so the callback never sees the flag with a
    // stale deadline.
    m_open_deadline = std::chrono::steady_clock::now() + m_setup.prepare_deadline;
    m_opening.store(true);
    // On failure the media stack frees the context itself.
    ret = avformat_open_input(&raw, m_setup.url.c_str(), nullptr, &options);
    // Options the demuxer did not consume are left in the dictionary and freed here.
    av_dict_free(&options);
    if (ret < 0) {
        return fail_open("open failed: ", ret);
    }
    FormatContextPtr input(raw);
    if ((ret = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        return fail_open("no stream information: ", ret);
    }

    int video_index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_index >= 0 && (input->streams[video_index]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        video_index = -1; // cover art, not a video
    }
    // The video stream is passed as the related stream, so the audio chosen is one that goes with
    // it.
    int audio_index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
    // A stream whose decoder does not open is left out; the other may still play.
    const auto decoder_for = [&](int& index) -> std::optional<StreamDecoder> {
        if (index < 0) {
            return std::nullopt;
        }
        auto opened = StreamDecoder::open(input->streams[index]);
        if (!opened) {
            MediaLog::write(opened.error().message);
            // Marking the index as absent lets the check below and the members treat the stream as
            // missing.
            index = -1;
            return std::nullopt;
        }
        return std::move(*opened);
    };
    auto video_decoder = decoder_for(video_index);
    auto audio_decoder = decoder_for(audio_index);
    // This failure is reported directly, not through fail_open().
    if (video_index < 0 && audio_index < 0) {
        return Error{AVERROR_STREAM_NOT_FOUND, "no playable stream"};
    }

    const double start_time =
        input->start_time != AV_NOPTS_VALUE ? static_cast<double>(input->start_time) / AV_TIME_BASE : 0.0;
    double duration = input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0;
    if (!std::isfinite(duration) || duration < 0) {
        duration = 0;
    }
    MediaSize size;
    PictureOrientation orientation;
    if (video_index >= 0) {
        const AVStream* stream = input->streams[video_index];
        const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        if (auto turned = PictureOrientation::from_display_matrix(matrix)) {
            orientation = *turned;
        } else {
            MediaLog::write(
                strprintf("picture turned by %.1f degrees: shown unturned", av_display_rotation_get(matrix)));
        }
        // The size reported is the picture as it will be shown, after turning.
        size = orientation.apply(MediaSize{stream->codecpar->width, stream->codecpar->height});
    }

    // Opening ends here; a deadline that passed during the last steps without an abort still fails
    // the open.
    m_opening.store(false);
    if (std::chrono::steady_clock::now() >= m_open_deadline) {
        m_deadline_passed.store(true);
        return fail_open("", 0);
    }

    // Members are only set once everything succeeded, so a failed open leaves the demuxer without
    // an input.
    m_input = std::move(input);
    m_video_decoder = std::move(video_decoder);
    m_audio_decoder = std::move(audio_decoder);
    m_video_index = video_index;
    m_audio_index = audio_index;
    m_start_time = std::isfinite(start_time) ? start_time : 0.0;
    m_duration = duration;
    m_picture_size = size;
    m_orientation = orientation;
    m_speed_mark = std::chrono::steady_clock::now();
    // The speed measurement starts from the bytes already read while opening.
    m_bytes_at_mark = m_input->pb != nullptr ? m_input->pb->bytes_read : 0;
    return {};
}

std::optional<StreamDecoder> MediaDemuxer::take_video_decoder() {
    // Each decoder can be taken once; later calls return nothing.
    return std::exchange(m_video_decoder, std::nullopt);
}

std::optional<StreamDecoder> MediaDemuxer::take_audio_decoder() {
    return std::exchange(m_audio_decoder, std::nullopt);
}

Result<MediaDemuxer::ReadOutcome> MediaDemuxer::read(AVPacket& packet) {
    AVFormatContext* input = m_input.get();
    int ret = av_read_frame(input, &packet);
    // Checked before the result, so an aborted read is reported as an interruption whatever code
    // it returned.
    if (m_interrupted.load()) {
        return ReadOutcome::Interrupted;
    }
    if (ret == AVERROR(EAGAIN)) {
        return ReadOutcome::Retry;
    }
    if (ret >= 0) {
        return ReadOutcome::Packet;
    }
    bool io_error = input->pb != nullptr && input->pb->error < 0;
    // A body of unknown length (HTTP/1.0 without one) ends when the server closes the connection,
    // which the stack reports as an I/O error: that is the end of the input.
    if (io_error && input->pb->error == AVERROR(EIO) && (ret == AVERROR(EIO) || ret == AVERROR_EOF) &&
        avio_size(input->pb) < 0) {
        MediaLog::write("input of unknown length closed: taken as its end");
        io_error = false;
        ret = AVERROR_EOF;
    }
    if (ret != AVERROR_EOF || io_error) {
        // The I/O context's own error is reported when there is one, as it tells more than the
        // read's code.
        const int code = io_error ? input->pb->error : ret;
        return Error{code, "read failed: " + av_error_text(code)};
    }
    return ReadOutcome::End;
}

MediaDemuxer::PacketSpan MediaDemuxer::span(const AVPacket& packet) const {
    const AVStream* stream = m_input->streams[packet.stream_index];
    PacketSpan span;
    // Example: time base 1/90000, pts 180000 and duration 3000 give a duration of 0.0333 s and an
    // end of 2.0333 s; without a pts the end keeps its default.
    span.duration = packet.duration > 0 ? stream_seconds(packet.duration, stream) : 0.0;
    if (packet.pts != AV_NOPTS_VALUE) {
        span.end = stream_seconds(packet.pts, stream) + span.duration;
    }
    return span;
}

std::optional<double> MediaDemuxer::speed_update() {
    const AVIOContext* io = m_input->pb;
    // Measures at most every half second; a call in between returns nothing and keeps the mark.
    if (io == nullptr || seconds_since(m_speed_mark) < 0.5) {
        return std::nullopt;
    }
    // Example: 1000000 bytes over 0.5 s gives 2000000 bytes a second.
    const double speed = static_cast<double>(io->bytes_read - m_bytes_at_mark) / seconds_since(m_speed_mark);
    m_bytes_at_mark = io->bytes_read;
    m_speed_mark = std::chrono::steady_clock::now();
    return speed;
}

bool MediaDemuxer::seekable() const {
    // Seekable needs both the demuxer and, when there is one, the I/O context to allow it.
    return (m_input->ctx_flags & AVFMTCTX_UNSEEKABLE) == 0 &&
           (m_input->pb == nullptr || (m_input->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0);
}

Result<void> MediaDemuxer::seek(double seconds) {
    // With stream -1 the timestamp is in AV_TIME_BASE units, e.g. 12.5 s is 12500000.
    const auto timestamp = static_cast<std::int64_t>(seconds * AV_TIME_BASE);
    // The allowed range runs from the earliest time up to the target, so the seek lands at or
    // before it.
    if (const int ret = avformat_seek_file(m_input.get(), -1, INT64_MIN, timestamp, timestamp, 0); ret < 0) {
        return Error{ret, av_error_text(ret)};
    }
    return {};
}

} // namespace vz
