/*
 * Runs one playback: the demux thread opens the input, hands decoders to a video and an audio
 * decode thread, then fills the shared buffer with packets until aborted. Shared state sits in
 * PlaybackCore under its mutex, and its wake condition variable links the public setters, the
 * demux loop and the decoders. seek() only records a target, which the demux thread carries out.
 * Where both locks are needed, m_output_mutex is taken before the core's mutex.
 */
#include "platform/media/MediaPlayback.h"

#include "base/Log.h"
#include "platform/media/MediaLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace vz {
namespace {

// Used when the setup gives no positive buffer limit: 15 MiB.
constexpr std::int64_t kDefaultMaxBufferBytes = 15 * 1024 * 1024;
// Seeks land at most this far in when the duration is unknown (the time must fit the stack's
// 64-bit microseconds).
constexpr double kMaxSeekSeconds = 1e9;

// An input that ends this much before its announced duration was cut off: 10 % of the
// duration, at least half a second and at most two.
double short_end_slack(double duration) {
    // Examples: 3 s gives 0.5, 10 s gives 1, 60 s gives 2.
    return std::max(0.5, std::min(2.0, duration * 0.1));
}

PlaybackSetup with_defaults(PlaybackSetup setup) {
    if (setup.max_buffer_bytes <= 0) {
        setup.max_buffer_bytes = kDefaultMaxBufferBytes;
    }
    return setup;
}

} // namespace

// Members initialize in declaration order, so m_setup already has its defaults when the demuxer
// and the core read it, and m_core exists before m_feed takes it.
MediaPlayback::MediaPlayback(PlaybackSetup setup, std::shared_ptr<MediaRenderView> view,
                             std::function<void(PlaybackNote)> notify)
    : m_setup(with_defaults(std::move(setup))), m_view(std::move(view)), m_notify(std::move(notify)),
      m_demuxer(m_setup),
      m_core(m_setup.max_buffer_bytes, m_setup.rate, [this](PlaybackNote note) { send(note); }),
      m_feed(m_core) {}

// Abort first so the demux thread leaves any blocking read or wait, then join it before the
// decoders go, since that thread is the one that creates them.
MediaPlayback::~MediaPlayback() {
    abort();
    if (m_demux_thread.joinable()) {
        m_demux_thread.join();
    }
    m_video.reset();
    m_audio.reset();
    // The device's callback reads the feed: close it before it goes.
    std::lock_guard output_lock(m_output_mutex);
    m_audio_output.reset();
}

void MediaPlayback::start() {
    if (!m_demux_thread.joinable()) {
        m_demux_thread = std::thread([this] { demux_main(); });
    }
}

void MediaPlayback::abort() {
    // Interrupting the demuxer also makes send() drop every later note.
    m_demuxer.interrupt();
    {
        std::lock_guard lock(m_core.mutex);
        m_core.aborted = true;
    }
    m_core.wake.notify_all();
    // The output lock is taken only after the core's lock is released, keeping the
    // output-then-core order used elsewhere.
    std::lock_guard output_lock(m_output_mutex);
    if (m_audio_output) {
        m_audio_output->set_paused(true);
    }
}

void MediaPlayback::set_running(bool running) {
    // The output lock is held across the flag change and the device's pause, so open_input cannot
    // publish a device in between with a stale pause state.
    std::lock_guard output_lock(m_output_mutex);
    {
        std::lock_guard lock(m_core.mutex);
        m_core.running = running;
        m_core.update_clock_locked();
    }
    m_core.wake.notify_all();
    if (m_audio_output) {
        m_audio_output->set_paused(!running);
    }
}

void MediaPlayback::seek(double seconds) {
    {
        std::lock_guard lock(m_core.mutex);
        // Clamped before it ever becomes an integer time.
        double target = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxSeekSeconds) : 0.0;
        if (m_core.opened && m_core.duration > 0) {
            target = std::min(target, m_core.duration);
        }
        m_core.seek_target = target;
        // A newer seek overwrites the target; the demux thread carries out whichever is pending
        // when it wakes.
        m_core.seek_pending = true;
    }
    m_core.wake.notify_all();
}

void MediaPlayback::set_rate(double rate) {
    {
        std::lock_guard lock(m_core.mutex);
        m_core.rate = rate;
        m_core.clock.set_rate(rate);
    }
    m_core.wake.notify_all();
}

double MediaPlayback::position() const {
    std::lock_guard lock(m_core.mutex);
    if (!m_core.opened) {
        return 0;
    }
    // While a seek is pending its target is reported, so the position jumps at once rather than
    // after the seek runs.
    double position = m_core.seek_pending ? m_core.seek_target : m_core.clock.now() - m_core.start_time;
    if (m_core.duration > 0) {
        position = std::min(position, m_core.duration);
    }
    return std::max(0.0, position);
}

double MediaPlayback::playable_duration() const {
    std::lock_guard lock(m_core.mutex);
    // read_until is in media time, so start_time is taken off; a negative result is clamped to 0.
    double playable = m_core.buffer.read_until() - m_core.start_time;
    if (m_core.duration > 0) {
        playable = std::min(playable, m_core.duration);
    }
    return std::max(0.0, playable);
}

double MediaPlayback::download_speed() const {
    std::lock_guard lock(m_core.mutex);
    return m_core.speed;
}

void MediaPlayback::send(PlaybackNote note) {
    // Once interrupted, notes are dropped, so nothing reaches notify after abort().
    if (!m_demuxer.interrupted()) {
        m_notify(note);
    }
}

void MediaPlayback::finish_with_error(const std::string& message) {
    MediaLog::write(message);
    logf("media: %s", message.c_str());
    send(PlaybackNote{PlaybackNote::Kind::Failed});
}

void MediaPlayback::restart_locked(double origin) {
    m_core.buffer.restart(origin);
    m_feed.restart_locked(origin);
}

// ---- demux thread ----

void MediaPlayback::demux_main() noexcept {
    try {
        if (open_input()) {
            read_loop();
        }
    } catch (const std::exception& error) {
        finish_with_error(std::string("playback failed: ") + error.what());
    } catch (...) {
        finish_with_error("playback failed");
    }
}

bool MediaPlayback::open_input() {
    MediaLog::install();
    MediaLog::write("open " + m_setup.url);
    if (auto opened = m_demuxer.open(); !opened) {
        // An empty message means the open was interrupted: return quietly, without a Failed note.
        if (!opened.error().message.empty()) {
            finish_with_error(opened.error().message);
        }
        return false;
    }
    std::optional<StreamDecoder> video = m_demuxer.take_video_decoder();
    std::optional<StreamDecoder> audio = m_demuxer.take_audio_decoder();

    std::unique_ptr<AudioOutput> output;
    int output_rate = 0;
    if (audio) {
        output_rate = audio->sample_rate();
        // A rate out of range, such as 4000 or 384000 Hz, falls back to 48000.
        if (output_rate < 8000 || output_rate > 192000) {
            output_rate = 48000;
        }
        // Unpaced playback opens no device; audio is still decoded at output_rate.
        if (m_setup.paced) {
            output = AudioOutput::open(output_rate, AudioFeed::kChannels,
                                       [this](std::uint8_t* out, int bytes) { m_feed.fill(out, bytes); });
        }
        if (!output && m_setup.paced) {
            MediaLog::write("no sound device: keeping time without one");
        }
    }

    std::lock_guard output_lock(m_output_mutex);
    bool running = false;
    {
        std::lock_guard lock(m_core.mutex);
        // An abort during the open wins: nothing is published, and any device opened above closes
        // as output goes out of scope.
        if (m_core.aborted) {
            return false;
        }
        m_core.start_time = m_demuxer.start_time();
        m_core.duration = m_demuxer.duration();
        m_core.buffer.set_streams(video.has_value(), audio.has_value());
        // The feed gets the device latency only when there is a device.
        m_feed.configure_locked(output_rate, output ? std::optional(output->latency()) : std::nullopt);
        restart_locked(m_core.start_time);
        m_core.opened = true;
        m_core.update_clock_locked();
        running = m_core.running;
    }
    m_audio_output = std::move(output);
    if (m_audio_output) {
        // The device starts paused or playing as the core said, read under the same lock that set
        // opened.
        m_audio_output->set_paused(!running);
    }
    const bool has_video = video.has_value();
    if (video) {
        m_video = std::make_unique<VideoDecoder>(m_core, std::move(*video), m_view, m_demuxer.orientation(),
                                                 m_setup.paced);
        m_video->start();
    }
    if (audio) {
        m_audio =
            std::make_unique<AudioDecoder>(m_core, m_feed, std::move(*audio), output_rate, m_setup.paced);
        m_audio->start();
    }
    const double duration = m_demuxer.duration();
    const MediaSize size = m_demuxer.picture_size();
    MediaLog::write(strprintf("opened: duration %.3f s, %dx%d", duration, size.width, size.height));
    if (has_video) {
        // DecoderOpened precedes Prepared and is sent only when there is a picture stream.
        send(PlaybackNote{PlaybackNote::Kind::DecoderOpened});
    }
    send(PlaybackNote{PlaybackNote::Kind::Prepared, duration, size.width, size.height});
    return true;
}

void MediaPlayback::perform_seek(std::unique_lock<std::mutex>& lock) {
    // Clamped again: a seek recorded before the open finished was not limited to the duration.
    double target = std::clamp(m_core.seek_target, 0.0, kMaxSeekSeconds);
    if (m_core.duration > 0) {
        target = std::min(target, m_core.duration);
    }
    // Cleared while the lock is held, so a seek() arriving during the demuxer's seek sets it again
    // and is handled on the next loop.
    m_core.seek_pending = false;
    if (!m_demuxer.seekable()) {
        // Seeking a stream that cannot seek would break it; playback goes on where it is.
        MediaLog::write(strprintf("seek to %.3f refused: the input cannot seek", target));
        logf("media: seek to %.3f refused: the input cannot seek", target);
        m_core.wake.notify_all();
        if (!m_core.seek_pending) {
            send(PlaybackNote{PlaybackNote::Kind::SeekComplete});
        }
        return;
    }
    const double start_time = m_core.start_time;
    // The core's lock is released around the demuxer's seek, which may block on the input, so
    // setters and decoders are not held up meanwhile.
    lock.unlock();
    // Land on the key frame at or before the target; the video decoder drops what lies before it.
    const auto sought = m_demuxer.seek(target + start_time);
    lock.lock();
    if (!sought) {
        MediaLog::write(strprintf("seek to %.3f failed: %s", target, sought.error().message.c_str()));
    } else {
        // A new serial tags the packets pushed from here on, apart from those pushed before the
        // seek; end_sent is reset so the end can be reported again.
        ++m_core.serial;
        m_core.end_sent = false;
        restart_locked(target + start_time);
        m_core.update_clock_locked();
    }
    m_core.wake.notify_all();
    // When another seek came in meanwhile, SeekComplete waits until that one is done.
    if (!m_core.seek_pending) {
        send(PlaybackNote{PlaybackNote::Kind::SeekComplete});
    }
}

void MediaPlayback::read_loop() {
    PlaybackBuffer& buffer = m_core.buffer;
    while (true) {
        {
            std::unique_lock lock(m_core.mutex);
            const auto ended = [&] {
                return buffer.finished() && !m_core.end_sent;
            };
            // Sleeps until there is work: an abort, a seek, an end not yet reported, or room in
            // the buffer while input remains.
            m_core.wake.wait(lock, [&] {
                return m_core.aborted || m_core.seek_pending || ended() ||
                       (!buffer.input_ended() && buffer.wants_more());
            });
            if (m_core.aborted) {
                return;
            }
            if (m_core.seek_pending) {
                perform_seek(lock);
                continue;
            }
            if (ended()) {
                m_core.end_sent = true;
                // The clock trails what the device plays by a buffer: at the end it stands at the end.
                m_core.clock.set(std::max(m_core.clock.now(), m_core.duration > 0
                                                                  ? m_core.start_time + m_core.duration
                                                                  : buffer.read_until()));
                m_core.update_clock_locked();
                MediaLog::write("played to the end");
                send(PlaybackNote{PlaybackNote::Kind::Ended});
                continue;
            }
        }

        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            finish_with_error("read failed: out of memory");
            return;
        }
        // The read runs without the core's lock, so setters and decoders are not blocked during
        // input.
        const auto read = m_demuxer.read(*packet);
        if (!read) {
            finish_with_error(read.error().message);
            return;
        }
        if (*read == MediaDemuxer::ReadOutcome::Interrupted) {
            return;
        }
        std::unique_lock lock(m_core.mutex);
        if (*read == MediaDemuxer::ReadOutcome::Retry) {
            // A retry waits up to 10 ms, less when a seek or abort wakes it.
            m_core.wake.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        if (*read == MediaDemuxer::ReadOutcome::End) {
            const double duration = m_core.duration;
            // With duration 30 and start 0 the slack is 2, so packets ending before 28 s make the
            // end a failure rather than Ended.
            if (duration > 0 &&
                buffer.read_until() < m_core.start_time + duration - short_end_slack(duration)) {
                const double read_until = buffer.read_until() - m_core.start_time;
                lock.unlock();
                finish_with_error(strprintf("input ended at %.3f s of %.3f s", read_until, duration));
                return;
            }
            // The end is tagged with the serial, tying it to the current seek.
            buffer.end_input(m_core.serial);
            m_core.settle_buffering_locked();
            m_core.wake.notify_all();
            continue;
        }

        if (const auto speed = m_demuxer.speed_update()) {
            m_core.speed = *speed;
        }
        const int index = packet->stream_index;
        std::optional<PlaybackBuffer::Stream> stream;
        if (index == m_demuxer.video_index()) {
            stream = PlaybackBuffer::Stream::Video;
        } else if (index == m_demuxer.audio_index()) {
            stream = PlaybackBuffer::Stream::Audio;
        }
        // Packets read while a seek is pending belong to the old position and are dropped, freed
        // along with the packet.
        if (m_core.seek_pending || !stream) {
            continue; // read before a seek, or a stream we do not play
        }
        const MediaDemuxer::PacketSpan span = m_demuxer.span(*packet);
        buffer.push(*stream, std::move(packet), m_core.serial, span.duration, span.end);
        m_core.settle_buffering_locked();
        m_core.wake.notify_all();
    }
}

} // namespace vz
