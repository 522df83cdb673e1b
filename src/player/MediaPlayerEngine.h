/*
 * Adapts the media player to the PlayerEngine interface. Every playback, option and query override
 * forwards unchanged to the owned MediaPlayer, so the engine keeps no playback state of its own.
 * The constructor routes the player's events to the engine's own on_event listener, and the
 * destructor unhooks that route. render_view() wraps the player's render surface in a
 * PlayerRenderView, made on the first call and returned again afterwards. factory() captures the
 * event loop by reference, so the loop must outlive every engine it makes. The log file calls go
 * to MediaLog's static functions, so they act on the same log whichever engine calls them.
 */
#pragma once

#include "base/EventLoop.h"
#include "platform/media/MediaPlayer.h"
#include "player/PlayerEngine.h"

#include <memory>
#include <string>

namespace vz {

class PlayerRenderView;

// The player engine on the FFmpeg media player.
class MediaPlayerEngine : public PlayerEngine {
public:
    MediaPlayerEngine(EventLoop& loop, std::string content);
    ~MediaPlayerEngine() override;

    // A factory for the player screen.
    [[nodiscard]] static PlayerEngineFactory factory(EventLoop& loop);

    // The engine's id is the player's id.
    [[nodiscard]] std::uint64_t id() const override { return m_player.id(); }
    void set_max_buffer_size(std::int64_t bytes) override { m_player.set_max_buffer_size(bytes); }
    void set_decode_mode(MediaDecodeMode mode) override { m_player.set_decode_mode(mode); }
    void set_pause_in_background(bool pause) override { m_player.set_pause_in_background(pause); }
    void set_option(int group, const std::string& key, const std::string& value) override {
        m_player.set_option(group, key, value);
    }
    void set_autoplay(bool autoplay) override { m_player.set_autoplay(autoplay); }
    void prepareToPlay() override { m_player.prepareToPlay(); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void seek(double seconds) override { m_player.seek(seconds); }
    void set_scaling_mode(MediaScalingMode mode) override { m_player.set_scaling_mode(mode); }
    void set_playback_rate(float rate) override { m_player.set_playback_rate(rate); }
    [[nodiscard]] float playback_rate() const override { return m_player.playback_rate(); }

    [[nodiscard]] bool is_playing() const override { return m_player.is_playing(); }
    [[nodiscard]] MediaPlaybackState playback_state() const override { return m_player.playback_state(); }
    [[nodiscard]] double current_position() const override { return m_player.current_position(); }
    [[nodiscard]] double duration() const override { return m_player.duration(); }
    [[nodiscard]] double playable_duration() const override { return m_player.playable_duration(); }
    [[nodiscard]] float download_speed() const override { return m_player.download_speed(); }
    [[nodiscard]] MediaSize natural_size() const override { return m_player.natural_size(); }
    [[nodiscard]] bool hardware_decoding() const override { return m_player.hardware_decoding(); }
    [[nodiscard]] std::optional<MediaImage> snapshot() const override { return m_player.snapshot(); }
    [[nodiscard]] std::shared_ptr<View> render_view() override;

    void set_log_file_writing(bool on) override;
    [[nodiscard]] std::string log_file_path() const override;
    void delete_log_file() override;

private:
    // The owned player that every override forwards to; its event hook points back at this engine
    // until the destructor clears it.
    MediaPlayer m_player;
    // Made lazily by render_view() and then kept, so later calls share one view.
    std::shared_ptr<PlayerRenderView> m_view;
};

} // namespace vz
