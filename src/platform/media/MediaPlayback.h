#pragma once

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioFeed.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaDemuxer.h"
#include "platform/media/MediaRenderView.h"
#include "platform/media/PlaybackCore.h"
#include "platform/media/PlaybackNote.h"
#include "platform/media/PlaybackSetup.h"
#include "platform/media/VideoDecoder.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vz {

// One playback of one input on the media stack: a demux thread that opens and reads it into the
// buffer, one decode thread per stream kind, and the sound device's callback. Its threads never
// wait for the main loop; they only hand notes to `notify`, which must be thread-safe.
// Methods other than the constructor and destructor are thread-safe.
class MediaPlayback {
public:
    MediaPlayback(PlaybackSetup setup, std::shared_ptr<MediaRenderView> view,
                  std::function<void(PlaybackNote)> notify);
    // Interrupts whatever blocks and joins every thread.
    ~MediaPlayback();
    MediaPlayback(const MediaPlayback&) = delete;
    MediaPlayback& operator=(const MediaPlayback&) = delete;

    // Starts opening the input on the demux thread.
    void start();
    // Interrupts opening and reading; no further note is sent.
    void abort();
    // Playing or paused.
    void set_running(bool running);
    void seek(double seconds);
    void set_rate(double rate);

    // Media seconds from the start of the input.
    [[nodiscard]] double position() const;
    // How far the input has been read, in media seconds.
    [[nodiscard]] double playable_duration() const;
    // Bytes per second read from the input lately.
    [[nodiscard]] double download_speed() const;

private:
    void send(PlaybackNote note);
    void finish_with_error(const std::string& message);

    void demux_main() noexcept;
    [[nodiscard]] bool open_input();
    void read_loop();
    void perform_seek(std::unique_lock<std::mutex>& lock);
    // Starts the buffer and the sound over at media time `origin`, after opening or a seek.
    void restart_locked(double origin);

    PlaybackSetup m_setup;
    std::shared_ptr<MediaRenderView> m_view;
    std::function<void(PlaybackNote)> m_notify;

    // The demux thread's, but for interrupt().
    MediaDemuxer m_demuxer;
    PlaybackCore m_core;
    AudioFeed m_feed;

    std::thread m_demux_thread;
    // Made by the demux thread once the input is open.
    std::unique_ptr<VideoDecoder> m_video;
    std::unique_ptr<AudioDecoder> m_audio;
    std::mutex m_output_mutex; // guards m_audio_output and its pause state
    std::unique_ptr<AudioOutput> m_audio_output;
};

} // namespace vz
