#pragma once

#include "base/EventLoop.h"
#include "base/Result.h"
#include "platform/device/LoopingAudioPlayer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

// Plays a PCM WAV file silently in loop time: it reads the file's length from its header, ends
// after the requested loops, and can be interrupted the way a phone call stops other audio.
class HeadlessAudioPlayer : public LoopingAudioPlayer {
public:
    // Fails for a missing file or one that is no PCM WAV.
    [[nodiscard]] static Result<std::unique_ptr<HeadlessAudioPlayer>> open(EventLoop& loop,
                                                                           const std::string& path);

    [[nodiscard]] bool prepare_to_play() override;
    [[nodiscard]] int number_of_loops() const override { return m_loops; }
    void set_number_of_loops(int loops) override { m_loops = loops; }
    [[nodiscard]] float volume() const override { return m_volume; }
    void set_volume(float volume) override;
    [[nodiscard]] bool play() override;
    void pause() override;
    void stop() override;
    [[nodiscard]] bool is_playing() const override { return m_playing; }

    // The system stops the sound (another app took the audio).
    void interrupt();
    [[nodiscard]] std::int64_t duration_ms() const { return m_duration_ms; }
    [[nodiscard]] int plays() const { return m_plays; }
    [[nodiscard]] bool prepared() const { return m_prepared; }

private:
    struct Key {
        explicit Key() = default;
    };

public:
    HeadlessAudioPlayer(Key, EventLoop& loop, std::int64_t duration_ms);

private:
    EventLoop& m_loop;
    std::int64_t m_duration_ms;
    int m_loops{0};
    float m_volume{1.0f};
    bool m_prepared{false};
    bool m_playing{false};
    int m_plays{0};
    // Loop time already played of the current run, kept over a pause.
    std::int64_t m_played_ms{0};
    std::int64_t m_started_at_ms{0};
    Timer m_end_timer;
};

} // namespace vz
