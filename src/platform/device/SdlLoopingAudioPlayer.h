#pragma once

#include "base/Result.h"
#include "platform/device/LoopingAudioPlayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz {

// Plays a 16-bit PCM WAV file through SDL audio, repeating it as often as asked. The samples
// are read into memory when the player is made; the device opens when the player prepares.
// Headless runs use SDL's dummy driver (SDL_AUDIODRIVER=dummy).
class SdlLoopingAudioPlayer final : public LoopingAudioPlayer {
public:
    // Fails for a missing file or one that is no 16-bit PCM WAV.
    [[nodiscard]] static Result<std::unique_ptr<SdlLoopingAudioPlayer>> open(const std::string& path);
    ~SdlLoopingAudioPlayer() override;
    SdlLoopingAudioPlayer(const SdlLoopingAudioPlayer&) = delete;
    SdlLoopingAudioPlayer& operator=(const SdlLoopingAudioPlayer&) = delete;

    // Opens the sound device; false when there is none.
    [[nodiscard]] bool prepare_to_play() override;
    [[nodiscard]] int number_of_loops() const override;
    void set_number_of_loops(int loops) override;
    [[nodiscard]] float volume() const override;
    void set_volume(float volume) override;
    [[nodiscard]] bool play() override;
    void pause() override;
    void stop() override;
    [[nodiscard]] bool is_playing() const override;

    struct Sound {
        int sample_rate{0};
        int channels{0};
        std::vector<std::int16_t> samples;
    };

    // Only open() can name the key.
    class Key {
        friend class SdlLoopingAudioPlayer;
        Key() = default;
    };
    SdlLoopingAudioPlayer(Key, Sound sound);

private:
    static void callback(void* self, std::uint8_t* stream, int bytes) noexcept;
    void fill(std::int16_t* out, std::size_t count);

    Sound m_sound;
    std::uint32_t m_device{0};
    // Shared with SDL's audio thread, which reads them under the device's lock.
    std::size_t m_position{0};
    int m_loops{0};
    int m_plays_left{0};
    float m_volume{1.0f};
    bool m_playing{false};
};

} // namespace vz
