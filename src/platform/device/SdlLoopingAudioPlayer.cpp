/*
 * Loads a 16-bit PCM WAV file whole into memory and plays it through an SDL audio device,
 * repeating it a chosen number of times. open() parses the file and builds the player.
 * prepare_to_play() starts the audio subsystem once and opens a paused device whose callback pulls
 * samples through fill(). The caller's thread and SDL's audio thread share the position, pass
 * count, volume and playing flag, so writers take the device's lock.
 */
#include "platform/device/SdlLoopingAudioPlayer.h"

#include "base/Log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace vz {
namespace {

// Builds the number from the last byte down, so {0x44, 0xAC, 0x00, 0x00} with count 4 gives
// 0xAC44, that is 44100.
std::uint32_t read_le(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The samples of a 16-bit PCM WAV file.
Result<SdlLoopingAudioPlayer::Sound> read_wav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error{1, "cannot open " + path};
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return Error{2, path + " is no WAV file"};
    }
    SdlLoopingAudioPlayer::Sound sound;
    bool have_format = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = read_le(chunk + 4, 4);
        const std::size_t body = at + 8;
        // Compared as a difference because body never exceeds the byte count here, so a huge
        // declared size cannot overflow a sum.
        if (size > bytes.size() - body) {
            return Error{2, path + " is cut short"};
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Offsets count from the chunk start: audio format (1 is PCM) at 8, channels at 10,
            // rate at 12, bits per sample at 22.
            if (size < 16 || read_le(chunk + 8, 2) != 1 || read_le(chunk + 22, 2) != 16) {
                return Error{2, path + " is no 16-bit PCM"};
            }
            sound.channels = static_cast<int>(read_le(chunk + 10, 2));
            sound.sample_rate = static_cast<int>(read_le(chunk + 12, 4));
            // Zero channels, more than eight, or a zero rate count as no format, so a later data
            // chunk is refused.
            have_format = sound.channels > 0 && sound.channels <= 8 && sound.sample_rate > 0;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                return Error{2, path + " has no usable format before its data"};
            }
            // Two bytes per sample, so an odd trailing byte is dropped; parsing ends at the first
            // data chunk.
            sound.samples.resize(size / 2);
            for (std::size_t i = 0; i < sound.samples.size(); ++i) {
                sound.samples[i] = static_cast<std::int16_t>(read_le(bytes.data() + body + 2 * i, 2));
            }
            if (sound.samples.empty()) {
                return Error{2, path + " has no sound data"};
            }
            return sound;
        }
        // An odd-sized body is followed by one pad byte: a 9-byte chunk at 12 moves the walk to 12
        // + 8 + 9 + 1 = 30.
        at = body + size + (size & 1);
    }
    return Error{2, path + " has no sound data"};
}

bool audio_available() {
    // The subsystem starts on the first call only; a failure is remembered and never retried.
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        // Left to itself SDL takes SIGINT and SIGTERM for a quit event that nobody here reads;
        // the app's main loop handles them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!available) {
            logf("audio: no audio subsystem: %s", SDL_GetError());
        }
    });
    return available;
}

// Holds the device's lock, which SDL also holds while it runs the callback.
class DeviceLock {
public:
    explicit DeviceLock(std::uint32_t device) : m_device(device) {
        // Id 0 means no device is open yet, so no callback can run and no lock is taken.
        if (m_device != 0) {
            SDL_LockAudioDevice(m_device);
        }
    }
    ~DeviceLock() {
        if (m_device != 0) {
            SDL_UnlockAudioDevice(m_device);
        }
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    std::uint32_t m_device;
};

} // namespace

Result<std::unique_ptr<SdlLoopingAudioPlayer>> SdlLoopingAudioPlayer::open(const std::string& path) {
    auto sound = read_wav(path);
    if (!sound) {
        return sound.error();
    }
    return std::make_unique<SdlLoopingAudioPlayer>(Key{}, std::move(*sound));
}

SdlLoopingAudioPlayer::SdlLoopingAudioPlayer(Key, Sound sound) : m_sound(std::move(sound)) {}

SdlLoopingAudioPlayer::~SdlLoopingAudioPlayer() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
    }
}

bool SdlLoopingAudioPlayer::prepare_to_play() {
    if (m_device != 0) {
        return true;
    }
    if (!audio_available()) {
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = m_sound.sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(m_sound.channels);
    wanted.samples = 512;
    wanted.callback = &SdlLoopingAudioPlayer::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts to whatever the device wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        logf("audio: no sound device: %s", SDL_GetError());
        return false;
    }
    m_device = device;
    return true;
}

int SdlLoopingAudioPlayer::number_of_loops() const {
    return m_loops;
}

void SdlLoopingAudioPlayer::set_number_of_loops(int loops) {
    DeviceLock lock(m_device);
    m_loops = loops;
}

float SdlLoopingAudioPlayer::volume() const {
    return m_volume;
}

void SdlLoopingAudioPlayer::set_volume(float volume) {
    DeviceLock lock(m_device);
    m_volume = std::clamp(volume, 0.0f, 1.0f);
}

bool SdlLoopingAudioPlayer::play() {
    if (!prepare_to_play()) {
        return false;
    }
    {
        DeviceLock lock(m_device);
        // Only a fresh start sets the pass count; resuming after pause() keeps the passes left.
        // Loops 2 gives 3 passes; a negative count gives -1, which fill() never counts down, so it
        // repeats until stopped.
        if (!m_playing && m_plays_left == 0) {
            m_plays_left = m_loops < 0 ? -1 : m_loops + 1;
        }
        m_playing = true;
    }
    // Once unpaused the device keeps calling back; after pause() or stop() fill() writes silence.
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlLoopingAudioPlayer::pause() {
    DeviceLock lock(m_device);
    m_playing = false;
}

void SdlLoopingAudioPlayer::stop() {
    DeviceLock lock(m_device);
    m_playing = false;
    m_position = 0;
    m_plays_left = 0;
}

bool SdlLoopingAudioPlayer::is_playing() const {
    DeviceLock lock(m_device);
    return m_playing;
}

void SdlLoopingAudioPlayer::callback(void* self, std::uint8_t* stream, int bytes) noexcept {
    auto* player = static_cast<SdlLoopingAudioPlayer*>(self);
    // Each signed 16-bit sample is two bytes, so 2048 bytes become 1024 samples.
    player->fill(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / 2);
}

void SdlLoopingAudioPlayer::fill(std::int16_t* out, std::size_t count) {
    const std::vector<std::int16_t>& samples = m_sound.samples;
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_playing) {
            out[i] = 0;
            continue;
        }
        // set_volume() keeps the factor in 0..1, so the product stays in the 16-bit range.
        out[i] = static_cast<std::int16_t>(static_cast<float>(samples[m_position]) * m_volume);
        if (++m_position == samples.size()) {
            m_position = 0;
            // Each wrap costs a positive count one pass; at 0 playing stops and the rest of the
            // buffer is silence.
            if (m_plays_left > 0 && --m_plays_left == 0) {
                m_playing = false;
            }
        }
    }
}

} // namespace vz
