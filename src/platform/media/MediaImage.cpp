/*
 * Encodes an RGBA still into PNG bytes with the media stack's encoder: it checks the buffer, opens
 * a PNG encoder at the picture's size, sends the one frame, flushes, and returns the single packet
 * it gets back.
 */
#include "platform/media/MediaImage.h"

#include "platform/media/MediaHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace vz {

Result<std::string> MediaImage::png() const {
    // The buffer must match exactly: a 2x3 picture needs 24 bytes, no more and no less.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return Error{1, "no picture to encode"};
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        return Error{2, "no PNG encoder"};
    }
    // All three handles are owned from here on, so each early return below frees whatever was
    // made.
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        return Error{3, "out of memory"};
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGBA;
    // A time base is set before the encoder opens; with a single frame sent, 1/1 serves.
    context->time_base = AVRational{1, 1};
    if (int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0) {
        return Error{ret, "PNG encoder did not open: " + av_error_text(ret)};
    }
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_RGBA;
    // The frame borrows our rows; the encoder copies what it needs before returning.
    frame->data[0] = const_cast<std::uint8_t*>(rgba.data());
    frame->linesize[0] = width * 4;
    if (int ret = avcodec_send_frame(context.get(), frame.get()); ret < 0) {
        return Error{ret, "PNG encoding failed: " + av_error_text(ret)};
    }
    // Sending null ends the stream, so the encoder hands over its packet on the next receive
    // instead of waiting for more frames.
    if (int ret = avcodec_send_frame(context.get(), nullptr); ret < 0) {
        return Error{ret, "PNG encoding failed: " + av_error_text(ret)};
    }
    if (int ret = avcodec_receive_packet(context.get(), packet.get()); ret < 0) {
        return Error{ret, "PNG encoding failed: " + av_error_text(ret)};
    }
    // The packet's bytes are copied into the string before the packet is freed on return.
    return std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
}

} // namespace vz
