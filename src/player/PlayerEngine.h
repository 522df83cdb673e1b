#pragma once

#include "platform/media/MediaImage.h"
#include "platform/media/MediaTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vz {

class View;

// The video player engine as the player screen uses it: one instance per video, events on the
// main loop carrying the instance's id() as their sender. Main loop only.
class PlayerEngine {
public:
    virtual ~PlayerEngine() = default;

    // Every event of this engine.
    std::function<void(const MediaEvent&)> on_event;

    [[nodiscard]] virtual std::uint64_t id() const = 0;

    // Set-up; takes effect at the next prepare.
    virtual void set_max_buffer_size(std::int64_t bytes) = 0;
    virtual void set_decode_mode(MediaDecodeMode mode) = 0;
    virtual void set_pause_in_background(bool pause) = 0;
    virtual void set_option(int group, const std::string& key, const std::string& value) = 0;
    virtual void set_autoplay(bool autoplay) = 0;

    // Asynchronous; a second call on a prepared engine does nothing.
    virtual void prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Ends playback; the finished event follows with reason 2.
    virtual void stop() = 0;
    virtual void seek(double seconds) = 0;
    virtual void set_scaling_mode(MediaScalingMode mode) = 0;
    virtual void set_playback_rate(float rate) = 0;
    [[nodiscard]] virtual float playback_rate() const = 0;

    [[nodiscard]] virtual bool is_playing() const = 0;
    [[nodiscard]] virtual MediaPlaybackState playback_state() const = 0;
    [[nodiscard]] virtual double current_position() const = 0;
    [[nodiscard]] virtual double duration() const = 0;
    [[nodiscard]] virtual double playable_duration() const = 0;
    [[nodiscard]] virtual float download_speed() const = 0;
    [[nodiscard]] virtual MediaSize natural_size() const = 0;
    [[nodiscard]] virtual bool hardware_decoding() const = 0;
    [[nodiscard]] virtual std::optional<MediaImage> snapshot() const = 0;

    // The toolkit view that shows the video.
    [[nodiscard]] virtual std::shared_ptr<View> render_view() = 0;

    // The engine's process-wide log file.
    virtual void set_log_file_writing(bool on) = 0;
    [[nodiscard]] virtual std::string log_file_path() const = 0;
    virtual void delete_log_file() = 0;
};

// Makes the engine for a URL or a file path.
using PlayerEngineFactory = std::function<std::unique_ptr<PlayerEngine>(const std::string& content)>;

} // namespace vz
