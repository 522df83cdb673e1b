#pragma once

#include "platform/media/MediaImage.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vz {

// The controls' requests to the player view model.
class PlayerControlDelegate {
public:
    virtual ~PlayerControlDelegate() = default;

    [[nodiscard]] virtual bool hasPrevious() = 0;
    [[nodiscard]] virtual bool hasNext() = 0;
    // Pauses a playing engine and plays one in any other state.
    virtual void play() = 0;
    virtual void playPrevious() = 0;
    virtual void playNext() = 0;
    // The completion gets true when the download was cancelled.
    virtual void download(std::function<void(bool cancelled)> completion) = 0;
    virtual void seek(double seconds) = 0;
    // Preview of the picture at that time while the slider moves.
    virtual void render(double seconds) = 0;
    // Buffered seconds, position in seconds, download speed in bytes per second.
    virtual void realtimeVariable(double& playable, double& position, double& speed) = 0;
    // Non-zero fills the view, zero fits the picture in it.
    virtual void scale(std::int64_t mode) = 0;
    virtual void playbackRate(float rate) = 0;
    virtual void changeBitrate(std::int64_t index) = 0;
    [[nodiscard]] virtual std::optional<MediaImage> snapshot() = 0;
    // Back: stops the engine, which then finishes with reason 2.
    virtual void controlStop() = 0;

    // Plays unless the engine already plays; the controls send it each time they appear, where
    // the toggle would pause what autoplay has just started.
    virtual void playIfNotPlaying() = 0;
};

} // namespace vz
