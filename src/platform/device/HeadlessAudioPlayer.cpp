/*
 * Simulates playback of a PCM WAV file without producing sound, timing it by the event loop's
 * clock. open() reads the duration from the file's header chunks and builds the player. play()
 * starts a one-shot loop timer for the remaining time of all requested loops. pause() banks the
 * time played so far so the next play() shortens the timer. stop(), or the timer firing, clears
 * that banked time.
 */
#include "platform/device/HeadlessAudioPlayer.h"

#include <algorithm>
#include <fstream>

namespace vz {

namespace {

// Reads count bytes, lowest byte first: bytes {0x10, 0x27} with count 2 give 0x2710, which is
// 10000.
std::uint32_t little_endian(const char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// The length of a PCM WAV file from its "fmt " and "data" chunks.
Result<std::int64_t> wav_duration_ms(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error{1, "cannot open " + path};
    }
    char riff[12];
    // A RIFF header is 12 bytes: the tag, a 4-byte size that is not checked here, and the form
    // type.
    if (!in.read(riff, 12) || std::string(riff, 4) != "RIFF" || std::string(riff + 8, 4) != "WAVE") {
        return Error{2, path + " is no WAV file"};
    }
    std::uint32_t byte_rate = 0;
    char header[8];
    // Walks the chunks one 8-byte header at a time (4-byte id, then a little-endian size) until
    // the data chunk is found or the stream ends.
    while (in.read(header, 8)) {
        std::string id(header, 4);
        std::uint32_t size = little_endian(header + 4, 4);
        if (id == "fmt ") {
            char format[16];
            // A PCM format chunk holds at least 16 bytes; any extra bytes are skipped below.
            if (size < 16 || !in.read(format, 16)) {
                return Error{2, path + " has a short format chunk"};
            }
            if (little_endian(format, 2) != 1) {
                return Error{2, path + " is not PCM"};
            }
            // The byte rate at offset 8 is the number of bytes per second of sound, which turns
            // the data size into a duration.
            byte_rate = little_endian(format + 8, 4);
            // Chunks are padded to an even length, so an odd size has one more byte to skip.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (id == "data") {
            if (byte_rate == 0) {
                return Error{2, path + " has its data before its format"};
            }
            // The duration is data bytes × 1000 / bytes per second: 441000 bytes at 176400 bytes/s
            // give 2500 ms.
            return static_cast<std::int64_t>(size) * 1000 / byte_rate;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return Error{2, path + " has no sound data"};
}

} // namespace

Result<std::unique_ptr<HeadlessAudioPlayer>> HeadlessAudioPlayer::open(EventLoop& loop,
                                                                       const std::string& path) {
    auto duration = wav_duration_ms(path);
    if (!duration) {
        return duration.error();
    }
    // Raises a zero-length result to 1 ms, so the player's duration is always positive.
    return std::make_unique<HeadlessAudioPlayer>(Key{}, loop, std::max<std::int64_t>(1, *duration));
}

HeadlessAudioPlayer::HeadlessAudioPlayer(Key, EventLoop& loop, std::int64_t duration_ms)
    : m_loop(loop), m_duration_ms(duration_ms) {}

bool HeadlessAudioPlayer::prepare_to_play() {
    m_prepared = true;
    return true;
}

void HeadlessAudioPlayer::set_volume(float volume) {
    m_volume = std::clamp(volume, 0.0f, 1.0f);
}

bool HeadlessAudioPlayer::play() {
    if (m_playing) {
        return true;
    }
    // Playing without an earlier prepare_to_play() still counts as prepared.
    m_prepared = true;
    m_playing = true;
    ++m_plays;
    m_started_at_ms = m_loop.now_ms();
    // A loop count of -1 repeats without end, so no end timer is set and playing lasts until pause
    // or stop.
    if (m_loops >= 0) {
        // Plays the file loops + 1 times: with 2000 ms and 2 loops, total is 6000. After a pause
        // at 1500 ms played, the timer runs for 4500 ms.
        std::int64_t total = m_duration_ms * (static_cast<std::int64_t>(m_loops) + 1);
        m_end_timer = Timer(m_loop, std::max<std::int64_t>(0, total - m_played_ms), Repeat::No, [this] {
            m_playing = false;
            m_played_ms = 0;
        });
    }
    return true;
}

void HeadlessAudioPlayer::pause() {
    if (!m_playing) {
        return;
    }
    m_end_timer.cancel();
    // Adds this stretch to what earlier stretches played, so a later play() ends at the same
    // overall point.
    m_played_ms += m_loop.now_ms() - m_started_at_ms;
    m_playing = false;
}

void HeadlessAudioPlayer::stop() {
    m_end_timer.cancel();
    m_playing = false;
    m_played_ms = 0;
}

// An interruption keeps the position as a pause does, so play() can resume it.
void HeadlessAudioPlayer::interrupt() {
    pause();
}

} // namespace vz
