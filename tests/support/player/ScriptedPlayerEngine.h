#pragma once

#include "player/PlayerEngine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz::test {

// A player engine whose state the test sets and whose events the test sends; it records every
// command as a line ("prepareToPlay", "seek 754.00", "option 1 headers=Cookie:a=b").
class ScriptedPlayerEngine : public PlayerEngine {
public:
    explicit ScriptedPlayerEngine(std::string content);

    // Events: sent at once, with this engine as sender unless another sender is given.
    void send(MediaEventKind kind, int reason = 0);
    void send_from(std::uint64_t sender, MediaEventKind kind, int reason = 0);

    [[nodiscard]] const std::string& content() const { return m_content; }
    [[nodiscard]] const std::vector<std::string>& commands() const { return m_commands; }
    [[nodiscard]] std::size_t count(const std::string& command) const;
    void clear_commands() { m_commands.clear(); }

    // Scripted state.
    MediaPlaybackState state{MediaPlaybackState::Stopped};
    double position{0};
    double length{0};
    double playable{0};
    float speed{0};
    float rate{1.0F};
    MediaSize size;
    // The log file the engine reports; its writing switch as last set.
    std::string log_path;
    bool log_writing{false};
    // Whether play() and pause() move the state, as the real engine does once prepared.
    bool follows_commands{true};

    std::uint64_t id() const override { return m_id; }
    void set_max_buffer_size(std::int64_t bytes) override;
    void set_decode_mode(MediaDecodeMode mode) override;
    void set_pause_in_background(bool pause) override;
    void set_option(int group, const std::string& key, const std::string& value) override;
    void set_autoplay(bool autoplay) override;
    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(double seconds) override;
    void set_scaling_mode(MediaScalingMode mode) override;
    void set_playback_rate(float rate) override;
    float playback_rate() const override { return rate; }
    bool is_playing() const override;
    MediaPlaybackState playback_state() const override { return state; }
    double current_position() const override { return position; }
    double duration() const override { return length; }
    double playable_duration() const override { return playable; }
    float download_speed() const override { return speed; }
    MediaSize natural_size() const override { return size; }
    bool hardware_decoding() const override { return false; }
    std::optional<MediaImage> snapshot() const override;
    std::shared_ptr<View> render_view() override;
    void set_log_file_writing(bool on) override;
    std::string log_file_path() const override { return log_path; }
    void delete_log_file() override;

private:
    std::uint64_t m_id;
    std::string m_content;
    std::vector<std::string> m_commands;
    std::shared_ptr<View> m_view;
};

// A factory that keeps a pointer to each engine it made, for the test to drive.
struct ScriptedEngineFactory {
    std::vector<ScriptedPlayerEngine*> made;

    [[nodiscard]] PlayerEngineFactory factory();
    [[nodiscard]] ScriptedPlayerEngine& last() { return *made.back(); }
};

} // namespace vz::test
