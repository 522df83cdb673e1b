#pragma once

#include "base/EventLoop.h"
#include "platform/media/MediaImage.h"
#include "platform/media/MediaRenderView.h"
#include "platform/media/MediaTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz {

class MediaPlayback;
struct PlaybackNote;

// The video player engine: plays one URL (http, https, a loopback big-file URL) or file path;
// any other kind of URL fails to prepare.
// Main thread only. Its events arrive through the main loop, never after it is destroyed.
class MediaPlayer {
public:
    MediaPlayer(EventLoop& loop, std::string content);
    // Stops and joins the playback's threads.
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Every event of this engine; `sender` is id().
    std::function<void(const MediaEvent&)> on_event;

    // Unique in the process.
    [[nodiscard]] std::uint64_t id() const { return m_id; }
    [[nodiscard]] const std::string& content() const { return m_content; }

    // Options; they take effect at the next prepare.
    void set_max_buffer_size(std::int64_t bytes);
    void set_decode_mode(MediaDecodeMode mode);
    // Always false: decoding runs in software.
    [[nodiscard]] bool hardware_decoding() const { return false; }
    void set_pause_in_background(bool pause);
    // A string option of a group; group kMediaOptionGroupFormat holds the input options, such
    // as "headers" (CR and LF are removed from it, so a value cannot add a header line).
    void set_option(int group, const std::string& key, const std::string& value);
    // Start playing once prepared.
    void set_autoplay(bool autoplay);

    // Opens the input in the background; ends with the prepared event. A second call is a no-op.
    void prepareToPlay();
    void play();
    void pause();
    // Ends playback for good; the finished event follows with reason UserStopped, once.
    void stop();
    void seek(double seconds);
    void set_scaling_mode(MediaScalingMode mode);
    [[nodiscard]] MediaScalingMode scaling_mode() const;
    // Clamped to 0.5 .. 3.0; the sound follows, pitch kept.
    void set_playback_rate(float rate);
    [[nodiscard]] float playback_rate() const { return m_rate; }

    [[nodiscard]] bool is_playing() const;
    [[nodiscard]] MediaPlaybackState playback_state() const { return m_state; }
    // Seconds.
    [[nodiscard]] double current_position() const;
    // Seconds; 0 while unknown.
    [[nodiscard]] double duration() const { return m_duration; }
    // Seconds of media read so far.
    [[nodiscard]] double playable_duration() const;
    // Bytes per second.
    [[nodiscard]] float download_speed() const;
    [[nodiscard]] MediaSize natural_size() const { return m_natural_size; }

    // The surface the engine draws into.
    [[nodiscard]] std::shared_ptr<MediaRenderView> render_view() const { return m_view; }
    // The current picture; nothing before the first frame.
    [[nodiscard]] std::optional<MediaImage> snapshot() const;

    // The app went to the background: engines that asked for it pause.
    static void application_did_enter_background();

    static constexpr float kMinRate = 0.5F;
    static constexpr float kMaxRate = 3.0F;

private:
    // Lets queued closures find out whether the engine still exists.
    struct Anchor {
        MediaPlayer* player{nullptr};
    };

    void handle(const PlaybackNote& note);
    void emit(MediaEvent event);
    void set_state(MediaPlaybackState state);
    void finish(MediaFinishReason reason);
    void start_playing();

    EventLoop& m_loop;
    std::uint64_t m_id;
    std::string m_content;
    std::shared_ptr<Anchor> m_anchor;
    std::shared_ptr<MediaRenderView> m_view;
    std::unique_ptr<MediaPlayback> m_playback;

    std::int64_t m_max_buffer_bytes{0};
    bool m_pause_in_background{false};
    bool m_autoplay{false};
    std::vector<std::pair<std::string, std::string>> m_input_options;
    float m_rate{1.0F};

    MediaPlaybackState m_state{MediaPlaybackState::Stopped};
    bool m_preparing{false};
    bool m_prepared{false};
    bool m_play_when_prepared{false};
    bool m_pause_when_prepared{false};
    bool m_finished{false};
    double m_duration{0};
    MediaSize m_natural_size;
};

} // namespace vz
