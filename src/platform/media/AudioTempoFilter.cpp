/*
 * Converts decoded audio frames to packed signed 16-bit samples at the output rate and channel
 * count through a libavfilter graph (abuffer, optional atempo, aformat, abuffersink), changing the
 * tempo without changing pitch. push() feeds one frame and rebuilds the graph through configure()
 * when the frame's format, rate or layout, or the tempo, changes, or when its time jumps.
 * Converted frames are collected by pull() and handed to the caller's sink with a media time
 * worked out from the number of samples since the graph was built. reset() drops the graph, so the
 * next push() rebuilds it and starts its times afresh.
 */
#include "platform/media/AudioTempoFilter.h"

#include "base/Log.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>

namespace vz {
namespace {

// Input times further than this from where the previous frame ended are a jump.
constexpr double kJumpSeconds = 0.03;

} // namespace

AudioTempoFilter::AudioTempoFilter(int output_rate, int output_channels)
    : m_output_rate(output_rate), m_output_channels(output_channels) {}

// m_layout may hold an allocated channel map copied from a frame, which only uninit releases.
AudioTempoFilter::~AudioTempoFilter() {
    av_channel_layout_uninit(&m_layout);
}

void AudioTempoFilter::reset() {
    // The source and sink contexts belong to the graph, so they are cleared with it; with no graph
    // the next push() always calls configure().
    m_graph.reset();
    m_source = nullptr;
    m_sink = nullptr;
    m_have_base = false;
}

Result<void> AudioTempoFilter::configure(const AVFrame* frame, double tempo) {
    reset();
    AVChannelLayout layout{};
    // A layout with unspecified order or one that fails the check is replaced by the default
    // layout for its channel count (stereo when the count is unknown), so abuffer gets a layout it
    // can parse.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_check(&frame->ch_layout) == 0) {
        av_channel_layout_default(&layout,
                                  frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 2);
    } else if (int ret = av_channel_layout_copy(&layout, &frame->ch_layout); ret < 0) {
        return Error{ret, "channel layout: " + av_error_text(ret)};
    }
    char layout_text[128] = {};
    const int described = av_channel_layout_describe(&layout, layout_text, sizeof layout_text);
    // Only the text form is needed for the source arguments; m_layout later keeps the frame's own
    // layout, so push() compares like with like.
    av_channel_layout_uninit(&layout);
    if (described < 0) {
        return Error{described, "channel layout: " + av_error_text(described)};
    }
    const char* format_name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
    if (format_name == nullptr) {
        return Error{AVERROR(EINVAL), "unknown sample format"};
    }

    FilterGraphPtr graph(avfilter_graph_alloc());
    if (!graph) {
        return Error{AVERROR(ENOMEM), "out of memory"};
    }
    // The time base is one sample, e.g. 1/48000 for a 48000 Hz frame.
    const std::string source_args =
        strprintf("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", frame->sample_rate,
                  frame->sample_rate, format_name, layout_text);
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int ret = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in",
                                           source_args.c_str(), nullptr, graph.get());
    if (ret >= 0) {
        ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                           nullptr, graph.get());
    }
    if (ret < 0) {
        return Error{ret, "audio filter: " + av_error_text(ret)};
    }
    std::string chain;
    // A tempo within 0.001 of 1.0 skips atempo, so the chain only converts format, rate and
    // layout; otherwise e.g. 1.5 gives "atempo=1.5000,aformat=...".
    if (std::fabs(tempo - 1.0) > 1e-3) {
        chain = strprintf("atempo=%.4f,", tempo);
    }
    // Any output channel count other than 1 asks for stereo.
    chain += strprintf("aformat=sample_fmts=s16:sample_rates=%d:channel_layouts=%s", m_output_rate,
                       m_output_channels == 1 ? "mono" : "stereo");

    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return Error{AVERROR(ENOMEM), "out of memory"};
    }
    // The labels tie the parsed chain's open ends to the two buffer filters: "in" is the source's
    // output, "out" is the sink's input.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    ret = avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
    // Parsing may leave part of the lists unused; what remains is freed here on success and
    // failure alike.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (ret >= 0) {
        ret = avfilter_graph_config(graph.get(), nullptr);
    }
    if (ret < 0) {
        return Error{ret, "audio filter: " + av_error_text(ret)};
    }
    // Members change only once the graph is fully built, so on an earlier error the object keeps
    // no graph.
    m_graph = std::move(graph);
    m_source = source;
    m_sink = sink;
    m_format = frame->format;
    m_rate = frame->sample_rate;
    av_channel_layout_uninit(&m_layout);
    if (int copied = av_channel_layout_copy(&m_layout, &frame->ch_layout); copied < 0) {
        return Error{copied, "channel layout: " + av_error_text(copied)};
    }
    m_tempo = tempo;
    m_samples_out = 0;
    m_have_base = false;
    return {};
}

// A null frame sends end of stream into the graph and collects what it still held; with no graph
// there is nothing to drain.
Result<void> AudioTempoFilter::push(const AVFrame* frame, double pts, double tempo, const Sink& sink) {
    if (frame == nullptr) {
        if (!m_graph) {
            return {};
        }
        if (int ret = av_buffersrc_add_frame_flags(m_source, nullptr, 0); ret < 0) {
            return Error{ret, "audio filter drain: " + av_error_text(ret)};
        }
        return pull(sink);
    }
    const bool same_input = m_graph && frame->format == m_format && frame->sample_rate == m_rate &&
                            av_channel_layout_compare(&frame->ch_layout, &m_layout) == 0;
    // Example: base 10.0 s after 48000 samples in at 48000 Hz expects 11.0 s; a frame stamped
    // 11.05 s is 0.05 s off, more than 0.03 s, so it is a jump.
    const bool jumped =
        m_have_base &&
        std::fabs(pts - (m_base_pts + static_cast<double>(m_samples_in) / m_rate)) > kJumpSeconds;
    if (jumped) {
        // What is inside still belongs before the jump: let it out at its own times.
        if (auto drained = push(nullptr, 0, m_tempo, sink); !drained) {
            return drained;
        }
    }
    // Rebuilding also resets m_have_base, so the frame that caused it becomes the new base.
    if (!same_input || jumped || std::fabs(tempo - m_tempo) > 1e-3) {
        if (auto configured = configure(frame, tempo); !configured) {
            return configured;
        }
    }
    if (!m_have_base) {
        m_base_pts = pts;
        m_samples_in = 0;
        m_have_base = true;
    }
    // Counted before the write, so the next frame's expected time already includes this frame.
    m_samples_in += frame->nb_samples;
    if (int ret = av_buffersrc_write_frame(m_source, frame); ret < 0) {
        return Error{ret, "audio filter: " + av_error_text(ret)};
    }
    return pull(sink);
}

Result<void> AudioTempoFilter::pull(const Sink& sink) {
    FramePtr out(av_frame_alloc());
    if (!out) {
        return Error{AVERROR(ENOMEM), "out of memory"};
    }
    // Drains every frame that is ready now; EAGAIN means more input is needed and EOF follows a
    // drain, and neither is an error.
    while (true) {
        const int ret = av_buffersink_get_frame(m_sink, out.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            return {};
        }
        if (ret < 0) {
            return Error{ret, "audio filter: " + av_error_text(ret)};
        }
        // Each output second carries `tempo` seconds of media.
        const double pts = m_base_pts + static_cast<double>(m_samples_out) * m_tempo / m_output_rate;
        m_samples_out += out->nb_samples;
        // Two bytes per signed 16-bit sample; the format is packed, so all channels are in
        // data[0].
        const int bytes = out->nb_samples * m_output_channels * 2;
        sink(out->data[0], bytes, pts);
        // The frame is reused for the next read, so its buffers are released each pass.
        av_frame_unref(out.get());
    }
}

} // namespace vz
