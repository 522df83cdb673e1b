/*
 * Opens a libavcodec decoder for one stream and turns its packets into frames carrying
 * presentation times in seconds. open() builds and opens the codec context from the stream's
 * parameters. decode() sends one packet and drains every frame then ready, handing each one to the
 * caller's callback. When a frame carries no timestamp, its time is predicted from where the
 * previous frame ended. flush() drops the decoder's buffered state. The stream pointer is kept for
 * its time base, so the stream must outlive the decoder.
 */
#include "platform/media/StreamDecoder.h"

#include "base/Log.h"
#include "platform/media/MediaLog.h"

#include <string>

namespace vz {

Result<StreamDecoder> StreamDecoder::open(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // Each failure returns the libav error code with readable text.
    if (codec == nullptr) {
        return Error{AVERROR_DECODER_NOT_FOUND,
                     strprintf("no decoder for %s", avcodec_get_name(stream->codecpar->codec_id))};
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    if (!context || !frame) {
        return Error{AVERROR(ENOMEM), "out of memory"};
    }
    if (int ret = avcodec_parameters_to_context(context.get(), stream->codecpar); ret < 0) {
        return Error{ret, "decoder parameters: " + av_error_text(ret)};
    }
    // The packet time base lets the decoder interpret packet timestamps and durations in the
    // stream's units.
    context->pkt_timebase = stream->time_base;
    context->thread_count = 0; // the decoder's own worker threads, one per core
    if (int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0) {
        return Error{ret, "decoder did not open: " + av_error_text(ret)};
    }
    return StreamDecoder(std::move(context), std::move(frame), stream);
}

double StreamDecoder::seconds(std::int64_t ts) const {
    // Example: with a time base of 1/90000, a timestamp of 180000 is 2.0 s.
    return static_cast<double>(ts) * av_q2d(m_stream->time_base);
}

void StreamDecoder::decode(const AVPacket* packet, const Use& use) {
    AVCodecContext* decoder = m_context.get();
    AVFrame* frame = m_frame.get();
    int ret = avcodec_send_packet(decoder, packet);
    // A send error is logged but not returned, and frames already inside the decoder are still
    // drained; AVERROR_EOF goes unlogged.
    if (ret < 0 && ret != AVERROR_EOF) {
        MediaLog::write(std::string(av_get_media_type_string(decoder->codec_type)) +
                        " decoding: " + av_error_text(ret));
    }
    // The loop ends when the decoder needs more input, has drained fully, or fails.
    while ((ret = avcodec_receive_frame(decoder, frame)) >= 0) {
        double pts = m_next_pts;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = seconds(frame->best_effort_timestamp);
        }
        if (frame->sample_rate > 0) {
            // Audio frames end after their samples: 1024 samples at 48000 Hz last 0.0213 s.
            m_next_pts = pts + static_cast<double>(frame->nb_samples) / frame->sample_rate;
        } else {
            // Frames without a sample rate use the packet duration, or 1/25 s (0.04) when it is
            // unknown.
            m_next_pts = pts + (frame->pkt_duration > 0 ? seconds(frame->pkt_duration) : 1.0 / 25);
        }
        use(frame, pts);
        // The frame is unreferenced and reused for the next one, so the callback must not keep it.
        av_frame_unref(frame);
    }
}

void StreamDecoder::flush() {
    // Only the decoder's buffers are cleared; m_next_pts keeps its value until a frame with a
    // timestamp arrives.
    avcodec_flush_buffers(m_context.get());
}

} // namespace vz
