#pragma once

#include "base/Result.h"
#include "platform/media/MediaHandles.h"

#include <cstdint>
#include <functional>

namespace vz {

// Turns decoded audio into packed signed 16-bit stereo at the output's sample rate, played at a
// tempo (pitch kept) between 0.5 and 3.0. Output times follow the input's: where the input jumps
// (a gap or an overlap), what is inside is drained first and the times start again from the jump.
class AudioTempoFilter {
public:
    // Receives converted samples and the media time of their first sample.
    using Sink = std::function<void(const std::uint8_t* data, int bytes, double pts)>;

    AudioTempoFilter(int output_rate, int output_channels);
    ~AudioTempoFilter();
    AudioTempoFilter(const AudioTempoFilter&) = delete;
    AudioTempoFilter& operator=(const AudioTempoFilter&) = delete;

    // Passes one decoded frame (with its media time) through; nullptr drains the filter.
    [[nodiscard]] Result<void> push(const AVFrame* frame, double pts, double tempo, const Sink& sink);
    // Forgets what is inside, after a seek.
    void reset();

private:
    [[nodiscard]] Result<void> configure(const AVFrame* frame, double tempo);
    [[nodiscard]] Result<void> pull(const Sink& sink);

    int m_output_rate;
    int m_output_channels;
    FilterGraphPtr m_graph;
    AVFilterContext* m_source{nullptr};
    AVFilterContext* m_sink{nullptr};
    // What the graph was built for.
    int m_format{-1};
    int m_rate{0};
    AVChannelLayout m_layout{};
    double m_tempo{1.0};
    // Media time of the first sample that went in since the graph was built, and the number of
    // samples that went in and came out since.
    double m_base_pts{0};
    std::int64_t m_samples_in{0};
    std::int64_t m_samples_out{0};
    bool m_have_base{false};
};

} // namespace vz
