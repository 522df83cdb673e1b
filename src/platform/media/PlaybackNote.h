#pragma once

namespace vz {

// What a playback tells its engine. Sent from the playback's threads; the engine moves it to
// the main loop.
struct PlaybackNote {
    enum class Kind {
        Prepared,
        Failed,
        Ended,
        DecoderOpened,
        FirstFrame,
        NaturalSize,
        FramePresented,
        BufferingStart,
        BufferingUpdate,
        BufferingEnd,
        SeekComplete,
    };
    Kind kind{Kind::Prepared};
    double duration{0};
    int width{0};
    int height{0};
    int progress{0};
};

} // namespace vz
