#pragma once

#include <cstdint>

namespace vz {

// Codes of the engine's playback state, as the player screen reads them.
enum class MediaPlaybackState : int {
    Stopped = 0,
    Playing = 1,
    Paused = 2, // also while preparing
    SeekingWhilePlaying = 4,
    PreparedNotStarted = 6,
};

enum class MediaFinishReason : int { End = 0, Error = 1, UserStopped = 2 };

// Fit shows the whole picture; fill covers the view and crops.
enum class MediaScalingMode : int { Fit = 1, Fill = 2 };

enum class MediaDecodeMode { Software, Hardware };

// Option group of the media stack's input (protocol and demuxer) options.
inline constexpr int kMediaOptionGroupFormat = 1;

struct MediaSize {
    int width{0};
    int height{0};
};

struct MediaRect {
    double x{0};
    double y{0};
    double width{0};
    double height{0};
};

enum class MediaEventKind {
    Prepared,
    Finished,
    StateChanged,
    BufferingStart,
    BufferingUpdate,
    BufferingEnd,
    SeekComplete,
    NaturalSizeChanged,
    MediaChangeStart,
    MediaChangeEnd,
    FirstFrameRendered,
    VideoDecoderOpened,
};

// One engine event, delivered on the main loop.
struct MediaEvent {
    MediaEventKind kind{MediaEventKind::Prepared};
    // id() of the engine that sent it.
    std::uint64_t sender{0};
    // Finished: a MediaFinishReason code. MediaChangeEnd: 0 success, -1 failure.
    int reason{0};
    // BufferingUpdate: percent of the buffering goal reached.
    int buffering_progress{0};
    // VideoDecoderOpened: whether the decoder runs in hardware (never, here).
    bool hardware_decoding{false};
};

} // namespace vz
