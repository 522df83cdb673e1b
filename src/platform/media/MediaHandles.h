/*
 * Gives each of the media stack's C handles a unique_ptr type whose deleter calls the matching
 * free function, and turns the stack's error codes into text for messages.
 */
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vz {

// Owners of the media stack's C handles.
struct FormatContextCloser {
    // These close and free calls take the pointer's address to null it; here that only touches the
    // deleter's own copy, the unique_ptr drops its pointer itself.
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
struct FilterGraphFree {
    void operator()(AVFilterGraph* graph) const noexcept { avfilter_graph_free(&graph); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;

// The buffer holds AV_ERROR_MAX_STRING_SIZE bytes, the size the stack provides for any error text,
// and starts zeroed.
inline std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace vz
