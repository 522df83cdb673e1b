#pragma once

#include "base/Result.h"
#include "platform/media/MediaHandles.h"

#include <functional>

namespace vz {

// The decoder of one stream of an input: packets go in, frames come out with their media time.
// Used by one thread at a time; the stream belongs to the input, which outlives the decoder.
class StreamDecoder {
public:
    // Receives a decoded frame, which it may not keep, and its media time in seconds.
    using Use = std::function<void(AVFrame* frame, double pts)>;

    [[nodiscard]] static Result<StreamDecoder> open(const AVStream* stream);

    // Feeds one packet (nothing: drain) and hands over every frame that comes out; frames without
    // a time follow the previous one.
    void decode(const AVPacket* packet, const Use& use);
    // Drops what the decoder holds, so that it can decode again after a seek or the end.
    void flush();
    [[nodiscard]] int sample_rate() const { return m_context->sample_rate; }

private:
    StreamDecoder(CodecContextPtr context, FramePtr frame, const AVStream* stream)
        : m_context(std::move(context)), m_frame(std::move(frame)), m_stream(stream) {}

    [[nodiscard]] double seconds(std::int64_t ts) const;

    CodecContextPtr m_context;
    FramePtr m_frame;
    const AVStream* m_stream;
    // Media time where the next frame belongs when it comes without a time.
    double m_next_pts{0};
};

} // namespace vz
