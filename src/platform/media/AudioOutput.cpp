/*
 * Opens an SDL audio device that pulls signed 16-bit samples from a fill function and scales them
 * by the app's own volume. SDL's audio subsystem starts once per process, on the first open. The
 * device calls back on its own thread, and set_paused is serialized by a mutex of its own.
 */
#include "platform/media/AudioOutput.h"

#include "base/Log.h"
#include "platform/media/AppOutputVolume.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

namespace vz {
namespace {

bool audio_available() {
    // call_once runs the setup once even across threads, and a failure is remembered, so later
    // opens fail without retrying.
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        // Left to itself SDL takes SIGINT and SIGTERM for a quit event that nobody here reads;
        // the app's main loop handles them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!available) {
            logf("media: no audio subsystem: %s", SDL_GetError());
        }
    });
    return available;
}

} // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(int sample_rate, int channels, Fill fill) {
    if (!audio_available() || sample_rate <= 0 || channels <= 0) {
        return nullptr;
    }
    auto output = std::make_unique<AudioOutput>(Key{}, std::move(fill));
    SDL_AudioSpec wanted{};
    wanted.freq = sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    // Each callback asks for 1024 frames. The latency is one obtained buffer: 1024 frames at 48000
    // Hz is about 21 ms.
    wanted.samples = 1024;
    wanted.callback = &AudioOutput::callback;
    // The callback finds its fill through userdata, so the output must stay at this address while
    // the device is open, which the unique_ptr ensures.
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts to whatever the device wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        logf("media: no sound device: %s", SDL_GetError());
        return nullptr;
    }
    output->m_device = device;
    output->m_sample_rate = sample_rate;
    output->m_channels = channels;
    if (obtained.freq > 0) {
        // If the device reports no rate, the latency keeps its default, which avoids dividing by
        // zero.
        output->m_latency = static_cast<double>(obtained.samples) / obtained.freq;
    }
    return output;
}

AudioOutput::~AudioOutput() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
    }
}

void AudioOutput::set_paused(bool paused) {
    std::lock_guard lock(m_pause_mutex);
    SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
}

void AudioOutput::callback(void* self, std::uint8_t* stream, int bytes) noexcept {
    try {
        static_cast<AudioOutput*>(self)->m_fill(stream, bytes);
        const float volume = app_output_volume();
        // At full volume the samples pass untouched; below it each sample is scaled and rounded,
        // so 1000 at 0.5 gives 500.
        if (volume < 1.0F) {
            // Samples are 16-bit in the machine's order (AUDIO_S16SYS).
            for (int at = 0; at + 1 < bytes; at += 2) {
                std::int16_t sample = 0;
                std::memcpy(&sample, stream + at, sizeof sample);
                sample = static_cast<std::int16_t>(std::lround(sample * volume));
                std::memcpy(stream + at, &sample, sizeof sample);
            }
        }
    } catch (...) {
        // If the fill throws, the whole buffer plays as silence instead.
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
    }
}

} // namespace vz
