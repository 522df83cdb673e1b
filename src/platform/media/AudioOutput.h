#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vz {

// One SDL audio device playing packed signed 16-bit samples at the app's output volume. The
// device pulls its data from the fill callback on SDL's audio thread.
class AudioOutput {
public:
    // Fills exactly `bytes` bytes; called on the audio thread.
    using Fill = std::function<void(std::uint8_t* out, int bytes)>;

    // Nothing when no sound device opens (the caller then keeps time on its own).
    [[nodiscard]] static std::unique_ptr<AudioOutput> open(int sample_rate, int channels, Fill fill);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void set_paused(bool paused);
    [[nodiscard]] int sample_rate() const { return m_sample_rate; }
    [[nodiscard]] int channels() const { return m_channels; }
    // Seconds between a fill and the moment its first sample is heard: one device buffer.
    [[nodiscard]] double latency() const { return m_latency; }

    // Only open() can name the key.
    class Key {
        friend class AudioOutput;
        Key() = default;
    };
    AudioOutput(Key, Fill fill) : m_fill(std::move(fill)) {}

private:
    static void callback(void* self, std::uint8_t* stream, int bytes) noexcept;

    Fill m_fill;
    std::uint32_t m_device{0};
    int m_sample_rate{0};
    int m_channels{0};
    double m_latency{0};
    std::mutex m_pause_mutex;
};

} // namespace vz
