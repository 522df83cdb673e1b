#pragma once

#include "platform/media/AudioOutput.h"
#include "platform/media/MediaHandles.h"
#include "platform/media/MediaRenderView.h"
#include "platform/media/PacketQueue.h"
#include "platform/media/PictureOrientation.h"
#include "platform/media/PlaybackClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vz {

// What a playback tells its engine. Sent from the playback's threads; the engine moves it to
// the main loop.
struct PlaybackNote {
    enum class Kind {
        Prepared,
        Failed,
        Ended,
        DecoderOpened,
        FirstFrame,
        NaturalSize,
        FramePresented,
        BufferingStart,
        BufferingUpdate,
        BufferingEnd,
        SeekComplete,
    };
    Kind kind{Kind::Prepared};
    double duration{0};
    int width{0};
    int height{0};
    int progress{0};
};

struct PlaybackSetup {
    // What the media stack opens: an http or https URL, or "file:" followed by a path. Only the
    // protocols that kind of input needs are allowed, also for whatever the input refers to.
    std::string url;
    // Input options handed to the media stack when it opens the URL.
    std::vector<std::pair<std::string, std::string>> input_options;
    std::int64_t max_buffer_bytes{0};
    double rate{1.0};
    // Off: pictures and sound are decoded as fast as possible, with no clock and no sound
    // device (for measuring decoding speed).
    bool paced{true};
    // Opening (up to the prepared note) that takes longer than this fails.
    std::chrono::milliseconds prepare_deadline{std::chrono::seconds(30)};
};

// One playback of one input on the media stack: a demux thread that opens and reads it, one
// decode thread per stream kind, and the sound device's callback. Its threads never wait for
// the main loop; they only hand notes to `notify`, which must be thread-safe.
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
    struct AudioChunk {
        std::vector<std::uint8_t> data; // empty: `size` bytes of silence
        std::size_t size{0};
        std::size_t offset{0};
        double pts{0};
        double rate{1.0};
        int serial{0};
        bool end{false};
    };

    static int interrupt_callback(void* self) noexcept;
    void send(PlaybackNote note);

    void demux_main() noexcept;
    [[nodiscard]] bool open_input();
    void read_loop();
    void perform_seek(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool wants_more_locked() const;
    // Whether a stream has been left behind by the others: the input goes on without it, so it
    // has ended (or pauses) and waiting for it would wait for the whole input.
    [[nodiscard]] bool left_behind_locked(double read_until) const;
    void check_buffering_end_locked();
    void update_clock_locked();
    void finish_with_error(const std::string& message);

    void video_main() noexcept;
    void audio_main() noexcept;
    // Waits for the next packet of a queue; nothing once aborted.
    [[nodiscard]] std::optional<PacketQueue::Entry> next_packet(PacketQueue& queue);
    // Shows one decoded picture when its time comes; drops it when a seek made it stale.
    void present_video(const AVFrame* frame, int serial, double pts);
    void output_audio(const std::uint8_t* data, int bytes, double pts, double rate, int serial);
    void fill_audio(std::uint8_t* out, int bytes) noexcept;
    // Starts over the sound after opening or a seek to media time `origin`.
    void restart_audio_locked(double origin);
    [[nodiscard]] std::size_t audio_bytes_for(double seconds) const;

    PlaybackSetup m_setup;
    std::shared_ptr<MediaRenderView> m_view;
    std::function<void(PlaybackNote)> m_notify;

    // Written by the demux thread before the decode threads start; read-only afterwards.
    FormatContextPtr m_input;
    CodecContextPtr m_video_decoder;
    CodecContextPtr m_audio_decoder;
    int m_video_index{-1};
    int m_audio_index{-1};
    double m_start_time{0};
    double m_duration{0};
    PictureOrientation m_orientation;

    std::thread m_demux_thread;
    std::thread m_video_thread;
    std::thread m_audio_thread;
    std::mutex m_output_mutex; // guards m_audio_output and its pause state
    std::unique_ptr<AudioOutput> m_audio_output;

    // Read by the media stack's interrupt callback without the lock.
    std::atomic<bool> m_interrupted{false};
    // Set while opening; past the deadline the media stack is interrupted too.
    std::atomic<bool> m_opening{false};
    std::atomic<bool> m_deadline_passed{false};
    std::chrono::steady_clock::time_point m_open_deadline;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_aborted{false};
    bool m_running{false};
    bool m_opened{false};
    bool m_buffering{false};
    int m_buffering_progress{0};
    bool m_seek_pending{false};
    double m_seek_target{0};
    int m_serial{0};
    bool m_input_ended{false};
    bool m_video_done{false};
    bool m_audio_done{false};
    bool m_end_sent{false};
    PacketQueue m_video_packets;
    PacketQueue m_audio_packets;
    std::deque<AudioChunk> m_audio_chunks;
    std::size_t m_audio_bytes{0};
    std::size_t m_audio_byte_limit{0};
    int m_audio_bytes_per_second{0};
    bool m_audio_through_device{false};
    double m_device_latency{0};
    // Media time where the next queued sound sample belongs.
    double m_audio_next_pts{0};
    // The sound device holds the clock: after opening or a seek until it plays, and while it
    // runs dry. `m_dry_bytes` counts what it was given no sound for.
    bool m_audio_hold{false};
    std::size_t m_dry_bytes{0};
    bool m_audio_played{false};
    double m_video_read_until{0};
    double m_audio_read_until{0};
    bool m_audio_read_any{false};
    PlaybackClock m_clock;
    double m_rate{1.0};
    double m_read_until{0};
    double m_speed{0};
    int m_shown_serial{-1};
    int m_dropped_in_row{0};
    bool m_first_frame_sent{false};
    int m_width{0};
    int m_height{0};
};

} // namespace vz
