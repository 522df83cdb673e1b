#pragma once

#include "platform/media/AudioFeed.h"
#include "platform/media/PlaybackCore.h"
#include "platform/media/StreamDecoder.h"

#include <cstdint>
#include <thread>

namespace vz {

// Decodes the sound stream on a thread of its own, brings it to the output's format at the
// playback rate, and queues it on the feed. Without a sound device it keeps pace with the clock
// instead, so that the reader does not run ahead.
class AudioDecoder {
public:
    // Unpaced and without a device, the sound is decoded as fast as it comes.
    AudioDecoder(PlaybackCore& core, AudioFeed& feed, StreamDecoder decoder, int output_rate, bool paced);
    // Joins the thread, which the playback has aborted first.
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    void start();

private:
    void run() noexcept;
    void output(const std::uint8_t* data, int bytes, double pts, double rate, int serial);

    PlaybackCore& m_core;
    AudioFeed& m_feed;
    StreamDecoder m_decoder;
    int m_output_rate;
    bool m_paced;
    std::thread m_thread;
};

} // namespace vz
