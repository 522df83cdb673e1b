#include "platform/media/MediaPlayback.h"

#include "base/Log.h"
#include "platform/media/AudioTempoFilter.h"
#include "platform/media/MediaLog.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vz {
namespace {

constexpr const char* kUserAgent = "Verezod-Player/3.0";
// Reads that stall this long fail the playback.
constexpr const char* kReadTimeoutMicroseconds = "15000000";
constexpr std::int64_t kDefaultMaxBufferBytes = 15 * 1024 * 1024;
// Over the byte limit, a stream with fewer packets than this still pulls the reader along.
constexpr std::size_t kMinQueuedPackets = 8;
// Buffering ends once every stream has this much media waiting.
constexpr double kBufferingGoalSeconds = 1.0;
// Frames later than this are dropped, a few at a time, to catch up with the clock.
constexpr double kLateDropSeconds = 0.1;
constexpr int kMaxDroppedInRow = 8;
constexpr int kAudioChannels = 2;
constexpr int kAudioFrameBytes = kAudioChannels * 2;
// Sound further than this from where the previous sound ended leaves a gap (filled with
// silence) or overlaps (and is cut).
constexpr double kAudioGapSeconds = 0.02;
// Longer gaps (or overlaps) are not silence but a restart of the timestamps: the sound follows them.
constexpr double kMaxSilenceSeconds = 30.0;
// A sound device given nothing for this long no longer holds the clock.
constexpr double kMaxDrySeconds = 0.5;
// A stream this far behind where the input has been read has ended, or pauses for a while.
constexpr double kLeftBehindSeconds = 2.0;
// Seeks land at most this far in when the duration is unknown (the time must fit the stack's
// 64-bit microseconds).
constexpr double kMaxSeekSeconds = 1e9;

// An input that ends this much before its announced duration was cut off: 10 % of the
// duration, at least half a second and at most two.
double short_end_slack(double duration) {
    return std::max(0.5, std::min(2.0, duration * 0.1));
}

// The protocols an input may use, also for what it refers to (playlists, redirects).
const char* allowed_protocols(const std::string& url) {
    return url.rfind("file:", 0) == 0 ? "file" : "http,https,tcp,tls";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Result<CodecContextPtr> open_decoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        return Error{AVERROR_DECODER_NOT_FOUND,
                     strprintf("no decoder for %s", avcodec_get_name(stream->codecpar->codec_id))};
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        return Error{AVERROR(ENOMEM), "out of memory"};
    }
    if (int ret = avcodec_parameters_to_context(context.get(), stream->codecpar); ret < 0) {
        return Error{ret, "decoder parameters: " + av_error_text(ret)};
    }
    context->pkt_timebase = stream->time_base;
    context->thread_count = 0; // the decoder's own worker threads, one per core
    if (int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0) {
        return Error{ret, "decoder did not open: " + av_error_text(ret)};
    }
    return context;
}

double stream_seconds(std::int64_t ts, const AVStream* stream) {
    return static_cast<double>(ts) * av_q2d(stream->time_base);
}

// Feeds one packet (nothing: drain) to a decoder and hands over every frame that comes out with
// its media time; frames without a time follow the previous one.
void decode(AVCodecContext* decoder, const AVStream* stream, const AVPacket* packet, AVFrame* frame,
            double& next_pts, const std::function<void(AVFrame*, double)>& use) {
    int ret = avcodec_send_packet(decoder, packet);
    if (ret < 0 && ret != AVERROR_EOF) {
        MediaLog::write(std::string(av_get_media_type_string(decoder->codec_type)) +
                        " decoding: " + av_error_text(ret));
    }
    while ((ret = avcodec_receive_frame(decoder, frame)) >= 0) {
        double pts = next_pts;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = stream_seconds(frame->best_effort_timestamp, stream);
        }
        if (frame->sample_rate > 0) {
            next_pts = pts + static_cast<double>(frame->nb_samples) / frame->sample_rate;
        } else {
            next_pts =
                pts + (frame->pkt_duration > 0 ? stream_seconds(frame->pkt_duration, stream) : 1.0 / 25);
        }
        use(frame, pts);
        av_frame_unref(frame);
    }
}

} // namespace

MediaPlayback::MediaPlayback(PlaybackSetup setup, std::shared_ptr<MediaRenderView> view,
                             std::function<void(PlaybackNote)> notify)
    : m_setup(std::move(setup)), m_view(std::move(view)), m_notify(std::move(notify)) {
    if (m_setup.max_buffer_bytes <= 0) {
        m_setup.max_buffer_bytes = kDefaultMaxBufferBytes;
    }
    m_rate = m_setup.rate;
    m_clock.set_rate(m_rate);
}

MediaPlayback::~MediaPlayback() {
    abort();
    for (std::thread* thread : {&m_demux_thread, &m_video_thread, &m_audio_thread}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    // The device's callback reads our buffers: close it before they go.
    std::lock_guard output_lock(m_output_mutex);
    m_audio_output.reset();
}

void MediaPlayback::start() {
    if (!m_demux_thread.joinable()) {
        m_demux_thread = std::thread([this] { demux_main(); });
    }
}

void MediaPlayback::abort() {
    m_interrupted.store(true);
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
    }
    m_wake.notify_all();
    std::lock_guard output_lock(m_output_mutex);
    if (m_audio_output) {
        m_audio_output->set_paused(true);
    }
}

void MediaPlayback::set_running(bool running) {
    std::lock_guard output_lock(m_output_mutex);
    {
        std::lock_guard lock(m_mutex);
        m_running = running;
        update_clock_locked();
    }
    m_wake.notify_all();
    if (m_audio_output) {
        m_audio_output->set_paused(!running);
    }
}

void MediaPlayback::seek(double seconds) {
    {
        std::lock_guard lock(m_mutex);
        // Clamped before it ever becomes an integer time.
        double target = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxSeekSeconds) : 0.0;
        if (m_opened && m_duration > 0) {
            target = std::min(target, m_duration);
        }
        m_seek_target = target;
        m_seek_pending = true;
    }
    m_wake.notify_all();
}

void MediaPlayback::set_rate(double rate) {
    {
        std::lock_guard lock(m_mutex);
        m_rate = rate;
        m_clock.set_rate(rate);
    }
    m_wake.notify_all();
}

double MediaPlayback::position() const {
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        return 0;
    }
    double position = m_seek_pending ? m_seek_target : m_clock.now() - m_start_time;
    if (m_duration > 0) {
        position = std::min(position, m_duration);
    }
    return std::max(0.0, position);
}

double MediaPlayback::playable_duration() const {
    std::lock_guard lock(m_mutex);
    double playable = m_read_until - m_start_time;
    if (m_duration > 0) {
        playable = std::min(playable, m_duration);
    }
    return std::max(0.0, playable);
}

double MediaPlayback::download_speed() const {
    std::lock_guard lock(m_mutex);
    return m_speed;
}

int MediaPlayback::interrupt_callback(void* self) noexcept {
    auto* playback = static_cast<MediaPlayback*>(self);
    if (playback->m_interrupted.load()) {
        return 1;
    }
    if (playback->m_opening.load() && std::chrono::steady_clock::now() >= playback->m_open_deadline) {
        playback->m_deadline_passed.store(true);
        return 1;
    }
    return 0;
}

void MediaPlayback::send(PlaybackNote note) {
    if (!m_interrupted.load()) {
        m_notify(note);
    }
}

void MediaPlayback::update_clock_locked() {
    m_clock.set_running(m_running && m_opened && !m_buffering && !m_audio_hold && !m_end_sent);
}

bool MediaPlayback::left_behind_locked(double read_until) const {
    return m_read_until - read_until > kLeftBehindSeconds;
}

std::size_t MediaPlayback::audio_bytes_for(double seconds) const {
    const auto frames = static_cast<std::size_t>(
        std::max(0.0, seconds) * static_cast<double>(m_audio_bytes_per_second / kAudioFrameBytes));
    return frames * kAudioFrameBytes;
}

void MediaPlayback::restart_audio_locked(double origin) {
    m_audio_chunks.clear();
    m_audio_bytes = 0;
    m_audio_next_pts = origin;
    m_audio_hold = m_audio_through_device;
    m_dry_bytes = 0;
    m_video_read_until = origin;
    m_audio_read_until = origin;
    m_audio_read_any = false;
    // The first sound the device plays is heard one device buffer later: the clock waits there.
    m_clock.set(origin - m_device_latency * m_rate);
}

void MediaPlayback::finish_with_error(const std::string& message) {
    MediaLog::write(message);
    logf("media: %s", message.c_str());
    send(PlaybackNote{PlaybackNote::Kind::Failed});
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
    AVDictionary* options = nullptr;
    bool has_user_agent = false;
    for (const auto& [key, value] : m_setup.input_options) {
        has_user_agent = has_user_agent || key == "user_agent";
        if (av_dict_set(&options, key.c_str(), value.c_str(), 0) < 0) {
            av_dict_free(&options);
            finish_with_error("open failed: bad option " + key);
            return false;
        }
    }
    int ret = 0;
    if (!has_user_agent) {
        ret = av_dict_set(&options, "user_agent", kUserAgent, 0);
    }
    if (ret >= 0) {
        ret = av_dict_set(&options, "rw_timeout", kReadTimeoutMicroseconds, 0);
    }
    if (ret >= 0) {
        ret = av_dict_set(&options, "protocol_whitelist", allowed_protocols(m_setup.url), 0);
    }
    AVFormatContext* raw = ret >= 0 ? avformat_alloc_context() : nullptr;
    if (raw == nullptr) {
        av_dict_free(&options);
        finish_with_error("open failed: out of memory");
        return false;
    }
    raw->interrupt_callback.callback = &MediaPlayback::interrupt_callback;
    raw->interrupt_callback.opaque = this;
    m_open_deadline = std::chrono::steady_clock::now() + m_setup.prepare_deadline;
    m_opening.store(true);
    const auto failed = [this](const std::string& what, int code) {
        if (m_interrupted.load()) {
            return false;
        }
        const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(m_setup.prepare_deadline);
        finish_with_error(m_deadline_passed.load() ? strprintf("open failed: not prepared within %lld s",
                                                               static_cast<long long>(deadline.count()))
                                                   : what + av_error_text(code));
        return false;
    };
    // On failure the media stack frees the context itself.
    ret = avformat_open_input(&raw, m_setup.url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (ret < 0) {
        return failed("open failed: ", ret);
    }
    FormatContextPtr input(raw);
    if ((ret = avformat_find_stream_info(input.get(), nullptr)) < 0) {
        return failed("no stream information: ", ret);
    }

    int video_index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_index >= 0 && (input->streams[video_index]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        video_index = -1; // cover art, not a video
    }
    int audio_index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);
    // A stream whose decoder does not open is left out; the other may still play.
    const auto decoder_for = [&](int& index) -> CodecContextPtr {
        if (index < 0) {
            return nullptr;
        }
        auto opened = open_decoder(input->streams[index]);
        if (!opened) {
            MediaLog::write(opened.error().message);
            index = -1;
            return nullptr;
        }
        return std::move(*opened);
    };
    CodecContextPtr video_decoder = decoder_for(video_index);
    CodecContextPtr audio_decoder = decoder_for(audio_index);
    if (video_index < 0 && audio_index < 0) {
        finish_with_error("no playable stream");
        return false;
    }

    const double start_time =
        input->start_time != AV_NOPTS_VALUE ? static_cast<double>(input->start_time) / AV_TIME_BASE : 0.0;
    double duration = input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0;
    if (!std::isfinite(duration) || duration < 0) {
        duration = 0;
    }
    MediaSize size;
    PictureOrientation orientation;
    if (video_index >= 0) {
        const AVStream* stream = input->streams[video_index];
        const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        if (auto turned = PictureOrientation::from_display_matrix(matrix)) {
            orientation = *turned;
        } else {
            MediaLog::write(
                strprintf("picture turned by %.1f degrees: shown unturned", av_display_rotation_get(matrix)));
        }
        size = orientation.apply(MediaSize{stream->codecpar->width, stream->codecpar->height});
    }

    m_opening.store(false);
    if (std::chrono::steady_clock::now() >= m_open_deadline) {
        m_deadline_passed.store(true);
        return failed("", 0);
    }

    std::unique_ptr<AudioOutput> output;
    int output_rate = 0;
    if (audio_index >= 0) {
        output_rate = audio_decoder->sample_rate;
        if (output_rate < 8000 || output_rate > 192000) {
            output_rate = 48000;
        }
        if (m_setup.paced) {
            output = AudioOutput::open(output_rate, kAudioChannels,
                                       [this](std::uint8_t* out, int bytes) { fill_audio(out, bytes); });
        }
        if (!output && m_setup.paced) {
            MediaLog::write("no sound device: keeping time without one");
        }
    }

    std::lock_guard output_lock(m_output_mutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_aborted) {
            return false;
        }
        m_input = std::move(input);
        m_video_decoder = std::move(video_decoder);
        m_audio_decoder = std::move(audio_decoder);
        m_video_index = video_index;
        m_audio_index = audio_index;
        m_start_time = std::isfinite(start_time) ? start_time : 0.0;
        m_duration = duration;
        m_video_done = video_index < 0;
        m_audio_done = audio_index < 0;
        m_orientation = orientation;
        m_audio_through_device = output != nullptr;
        m_device_latency = output ? output->latency() : 0.0;
        m_audio_bytes_per_second = output_rate * kAudioFrameBytes;
        m_audio_byte_limit = static_cast<std::size_t>(m_audio_bytes_per_second / 4);
        m_read_until = m_start_time;
        restart_audio_locked(m_start_time);
        m_opened = true;
        update_clock_locked();
    }
    m_audio_output = std::move(output);
    if (m_audio_output) {
        bool running = false;
        {
            std::lock_guard lock(m_mutex);
            running = m_running;
        }
        m_audio_output->set_paused(!running);
    }
    if (m_video_index >= 0) {
        m_video_thread = std::thread([this] { video_main(); });
    }
    if (m_audio_index >= 0) {
        m_audio_thread = std::thread([this] { audio_main(); });
    }
    MediaLog::write(strprintf("opened: duration %.3f s, %dx%d", duration, size.width, size.height));
    if (m_video_index >= 0) {
        send(PlaybackNote{PlaybackNote::Kind::DecoderOpened});
    }
    send(PlaybackNote{PlaybackNote::Kind::Prepared, duration, size.width, size.height});
    return true;
}

bool MediaPlayback::wants_more_locked() const {
    const std::int64_t bytes = m_video_packets.bytes() + m_audio_packets.bytes();
    if (bytes < m_setup.max_buffer_bytes) {
        return true;
    }
    if (bytes >= 4 * m_setup.max_buffer_bytes) {
        return false;
    }
    return (m_video_index >= 0 && m_video_packets.count() < kMinQueuedPackets) ||
           (m_audio_index >= 0 && m_audio_packets.count() < kMinQueuedPackets);
}

void MediaPlayback::check_buffering_end_locked() {
    if (!m_buffering) {
        return;
    }
    // Streams that have ended, or that the input has left behind, hold nothing up.
    double waiting = kBufferingGoalSeconds;
    if (m_video_index >= 0 && !m_video_done && !left_behind_locked(m_video_read_until)) {
        waiting = std::min(waiting, m_video_packets.seconds());
    }
    if (m_audio_index >= 0 && !m_audio_done && !left_behind_locked(m_audio_read_until)) {
        waiting = std::min(waiting, m_audio_packets.seconds());
    }
    const bool full = m_video_packets.bytes() + m_audio_packets.bytes() >= m_setup.max_buffer_bytes;
    if (m_input_ended || full || waiting >= kBufferingGoalSeconds) {
        m_buffering = false;
        update_clock_locked();
        m_wake.notify_all();
        send(PlaybackNote{PlaybackNote::Kind::BufferingUpdate, 0, 0, 0, 100});
        send(PlaybackNote{PlaybackNote::Kind::BufferingEnd});
        return;
    }
    const int progress = static_cast<int>(waiting / kBufferingGoalSeconds * 100);
    if (progress >= m_buffering_progress + 10) {
        m_buffering_progress = progress;
        send(PlaybackNote{PlaybackNote::Kind::BufferingUpdate, 0, 0, 0, progress});
    }
}

void MediaPlayback::perform_seek(std::unique_lock<std::mutex>& lock) {
    double target = std::clamp(m_seek_target, 0.0, kMaxSeekSeconds);
    if (m_duration > 0) {
        target = std::min(target, m_duration);
    }
    m_seek_pending = false;
    const bool seekable = (m_input->ctx_flags & AVFMTCTX_UNSEEKABLE) == 0 &&
                          (m_input->pb == nullptr || (m_input->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0);
    if (!seekable) {
        // Seeking a stream that cannot seek would break it; playback goes on where it is.
        MediaLog::write(strprintf("seek to %.3f refused: the input cannot seek", target));
        logf("media: seek to %.3f refused: the input cannot seek", target);
        m_wake.notify_all();
        if (!m_seek_pending) {
            send(PlaybackNote{PlaybackNote::Kind::SeekComplete});
        }
        return;
    }
    lock.unlock();
    const auto timestamp = static_cast<std::int64_t>((target + m_start_time) * AV_TIME_BASE);
    // Land on the key frame at or before the target; the video thread drops what lies before it.
    const int ret = avformat_seek_file(m_input.get(), -1, INT64_MIN, timestamp, timestamp, 0);
    lock.lock();
    if (ret < 0) {
        MediaLog::write(strprintf("seek to %.3f failed: %s", target, av_error_text(ret).c_str()));
    } else {
        ++m_serial;
        m_video_packets.clear();
        m_audio_packets.clear();
        m_input_ended = false;
        m_video_done = m_video_index < 0;
        m_audio_done = m_audio_index < 0;
        m_end_sent = false;
        m_read_until = target + m_start_time;
        restart_audio_locked(target + m_start_time);
        update_clock_locked();
    }
    m_wake.notify_all();
    if (!m_seek_pending) {
        send(PlaybackNote{PlaybackNote::Kind::SeekComplete});
    }
}

void MediaPlayback::read_loop() {
    AVFormatContext* input = m_input.get();
    auto speed_mark = std::chrono::steady_clock::now();
    std::int64_t bytes_at_mark = input->pb != nullptr ? input->pb->bytes_read : 0;
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            const auto ended = [this] {
                return m_input_ended && m_video_done && m_audio_done && !m_end_sent;
            };
            m_wake.wait(lock, [&] {
                return m_aborted || m_seek_pending || ended() || (!m_input_ended && wants_more_locked());
            });
            if (m_aborted) {
                return;
            }
            if (m_seek_pending) {
                perform_seek(lock);
                continue;
            }
            if (ended()) {
                m_end_sent = true;
                // The clock trails what the device plays by a buffer: at the end it stands at the end.
                m_clock.set(
                    std::max(m_clock.now(), m_duration > 0 ? m_start_time + m_duration : m_read_until));
                update_clock_locked();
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
        int ret = av_read_frame(input, packet.get());
        if (m_interrupted.load()) {
            return;
        }
        if (ret == AVERROR(EAGAIN)) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        if (ret < 0) {
            bool io_error = input->pb != nullptr && input->pb->error < 0;
            // A body of unknown length (HTTP/1.0 without one) ends when the server closes the
            // connection, which the stack reports as an I/O error: that is the end of the input.
            if (io_error && input->pb->error == AVERROR(EIO) && (ret == AVERROR(EIO) || ret == AVERROR_EOF) &&
                avio_size(input->pb) < 0) {
                MediaLog::write("input of unknown length closed: taken as its end");
                io_error = false;
                ret = AVERROR_EOF;
            }
            std::unique_lock lock(m_mutex);
            const bool cut_short =
                m_duration > 0 && m_read_until < m_start_time + m_duration - short_end_slack(m_duration);
            if (ret != AVERROR_EOF || io_error || cut_short) {
                const int code = io_error ? input->pb->error : ret;
                lock.unlock();
                finish_with_error(cut_short && !io_error && ret == AVERROR_EOF
                                      ? strprintf("input ended at %.3f s of %.3f s",
                                                  m_read_until - m_start_time, m_duration)
                                      : "read failed: " + av_error_text(code));
                return;
            }
            m_input_ended = true;
            if (m_video_index >= 0) {
                m_video_packets.push_end(m_serial);
            }
            if (m_audio_index >= 0) {
                m_audio_packets.push_end(m_serial);
            }
            check_buffering_end_locked();
            m_wake.notify_all();
            continue;
        }

        const int index = packet->stream_index;
        std::unique_lock lock(m_mutex);
        if (input->pb != nullptr && seconds_since(speed_mark) >= 0.5) {
            m_speed = static_cast<double>(input->pb->bytes_read - bytes_at_mark) / seconds_since(speed_mark);
            bytes_at_mark = input->pb->bytes_read;
            speed_mark = std::chrono::steady_clock::now();
        }
        if (m_seek_pending || (index != m_video_index && index != m_audio_index)) {
            continue; // read before a seek, or a stream we do not play
        }
        const AVStream* stream = input->streams[index];
        double duration = packet->duration > 0 ? stream_seconds(packet->duration, stream) : 0.0;
        if (packet->pts != AV_NOPTS_VALUE) {
            const double end = stream_seconds(packet->pts, stream) + duration;
            m_read_until = std::max(m_read_until, end);
            double& stream_until = index == m_video_index ? m_video_read_until : m_audio_read_until;
            stream_until = std::max(stream_until, end);
            m_audio_read_any = m_audio_read_any || index == m_audio_index;
        }
        (index == m_video_index ? m_video_packets : m_audio_packets)
            .push(std::move(packet), m_serial, duration);
        check_buffering_end_locked();
        m_wake.notify_all();
    }
}

// ---- decode threads ----

std::optional<PacketQueue::Entry> MediaPlayback::next_packet(PacketQueue& queue) {
    std::unique_lock lock(m_mutex);
    while (!m_aborted) {
        if (auto entry = queue.pop()) {
            m_wake.notify_all();
            return entry;
        }
        // Buffering starts once playback has begun (with the first picture, or the first sound
        // where there is no picture), and not for a stream that the input has left behind.
        const bool video = &queue == &m_video_packets;
        const bool begun = m_video_index >= 0 ? m_first_frame_sent : m_audio_played;
        if (m_running && m_opened && !m_input_ended && !m_buffering && !m_seek_pending && begun &&
            !left_behind_locked(video ? m_video_read_until : m_audio_read_until)) {
            m_buffering = true;
            m_buffering_progress = 0;
            update_clock_locked();
            send(PlaybackNote{PlaybackNote::Kind::BufferingStart});
            check_buffering_end_locked();
        }
        m_wake.wait(lock);
    }
    return std::nullopt;
}

void MediaPlayback::video_main() noexcept {
    try {
        AVCodecContext* decoder = m_video_decoder.get();
        const AVStream* stream = m_input->streams[m_video_index];
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            return;
        }
        int serial = -1;
        double next_pts = 0;
        while (auto entry = next_packet(m_video_packets)) {
            if (entry->serial != serial) {
                if (serial != -1) {
                    avcodec_flush_buffers(decoder);
                }
                serial = entry->serial;
            }
            decode(decoder, stream, entry->packet.get(), frame.get(), next_pts,
                   [&](AVFrame* decoded, double pts) { present_video(decoded, serial, pts); });
            if (!entry->packet) {
                avcodec_flush_buffers(decoder); // ready to decode again after a seek
                std::lock_guard lock(m_mutex);
                if (serial == m_serial) {
                    m_video_done = true;
                    m_wake.notify_all();
                }
            }
        }
    } catch (...) {
        MediaLog::write("video thread failed");
    }
}

void MediaPlayback::present_video(const AVFrame* frame, int serial, double pts) {
    std::unique_lock lock(m_mutex);
    while (m_setup.paced) {
        if (m_aborted || serial != m_serial || m_seek_pending) {
            return;
        }
        const double now = m_clock.now();
        if (m_shown_serial != serial || now >= pts - 0.002) {
            break;
        }
        if (!m_clock.running()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_for(lock, std::chrono::duration<double>((pts - now) / m_rate));
        }
    }
    const bool first_of_serial = m_shown_serial != serial;
    if (m_setup.paced && !first_of_serial && m_clock.now() - pts > kLateDropSeconds &&
        m_dropped_in_row < kMaxDroppedInRow) {
        ++m_dropped_in_row;
        return;
    }
    m_dropped_in_row = 0;
    m_shown_serial = serial;
    const bool first = !m_first_frame_sent;
    m_first_frame_sent = true;
    const bool resized = frame->width != m_width || frame->height != m_height;
    m_width = frame->width;
    m_height = frame->height;
    const double start_time = m_start_time;
    lock.unlock();

    if (auto picture = MediaFrame::from_decoded(frame, pts - start_time, m_orientation)) {
        if (m_view->present(std::move(picture))) {
            send(PlaybackNote{PlaybackNote::Kind::FramePresented});
        }
    }
    if (resized) {
        const MediaSize upright = m_orientation.apply(MediaSize{frame->width, frame->height});
        send(PlaybackNote{PlaybackNote::Kind::NaturalSize, 0, upright.width, upright.height});
    }
    if (first) {
        send(PlaybackNote{PlaybackNote::Kind::FirstFrame});
    }
}

void MediaPlayback::audio_main() noexcept {
    try {
        AVCodecContext* decoder = m_audio_decoder.get();
        const AVStream* stream = m_input->streams[m_audio_index];
        const int output_rate = m_audio_bytes_per_second / (kAudioChannels * 2);
        AudioTempoFilter filter(output_rate, kAudioChannels);
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            return;
        }
        int serial = -1;
        double next_pts = 0;
        bool reported = false;
        while (auto entry = next_packet(m_audio_packets)) {
            if (entry->serial != serial) {
                if (serial != -1) {
                    avcodec_flush_buffers(decoder);
                }
                filter.reset();
                serial = entry->serial;
            }
            double rate = 1.0;
            {
                std::lock_guard lock(m_mutex);
                rate = m_rate;
            }
            const auto sink = [&](const std::uint8_t* data, int bytes, double pts) {
                output_audio(data, bytes, pts, rate, serial);
            };
            decode(decoder, stream, entry->packet.get(), frame.get(), next_pts,
                   [&](AVFrame* decoded, double pts) {
                       if (auto pushed = filter.push(decoded, pts, rate, sink); !pushed && !reported) {
                           MediaLog::write(pushed.error().message);
                           reported = true;
                       }
                   });
            if (!entry->packet) {
                if (auto drained = filter.push(nullptr, 0, rate, sink); !drained) {
                    MediaLog::write(drained.error().message);
                }
                filter.reset();
                avcodec_flush_buffers(decoder);
                std::lock_guard lock(m_mutex);
                if (serial == m_serial) {
                    if (m_audio_through_device) {
                        m_audio_chunks.push_back(AudioChunk{{}, 0, 0, 0, rate, serial, true});
                    } else {
                        m_audio_done = true;
                    }
                    m_wake.notify_all();
                }
            }
        }
    } catch (...) {
        MediaLog::write("audio thread failed");
    }
}

void MediaPlayback::output_audio(const std::uint8_t* data, int bytes, double pts, double rate, int serial) {
    std::unique_lock lock(m_mutex);
    if (m_audio_through_device) {
        m_wake.wait(lock,
                    [&] { return m_aborted || serial != m_serial || m_audio_bytes < m_audio_byte_limit; });
        if (m_aborted || serial != m_serial) {
            return;
        }
        // The sound follows its timestamps: silence fills a gap, and what overlaps sound already
        // queued (or lies before a seek's target) is cut.
        const double seconds_per_byte = rate / m_audio_bytes_per_second;
        const double gap = pts - m_audio_next_pts;
        if (gap > kAudioGapSeconds && gap < kMaxSilenceSeconds) {
            const std::size_t silence = audio_bytes_for(gap / rate);
            m_audio_chunks.push_back(AudioChunk{{}, silence, 0, m_audio_next_pts, rate, serial});
            m_audio_bytes += silence;
        } else if (gap < -kAudioGapSeconds && gap > -kMaxSilenceSeconds) {
            const std::size_t cut = audio_bytes_for(-gap / rate);
            if (cut >= static_cast<std::size_t>(bytes)) {
                return;
            }
            data += cut;
            bytes -= static_cast<int>(cut);
            pts += static_cast<double>(cut) * seconds_per_byte;
        }
        const auto size = static_cast<std::size_t>(bytes);
        m_audio_chunks.push_back(
            AudioChunk{std::vector<std::uint8_t>(data, data + size), size, 0, pts, rate, serial});
        m_audio_bytes += size;
        m_audio_next_pts = pts + static_cast<double>(size) * seconds_per_byte;
        return;
    }
    // Without a device nobody plays the samples: keep pace with the clock instead.
    while (m_setup.paced && !m_aborted && serial == m_serial && !m_seek_pending) {
        const double now = m_clock.now();
        if (now >= pts) {
            return;
        }
        if (!m_clock.running()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_for(lock, std::chrono::duration<double>((pts - now) / m_rate));
        }
    }
}

void MediaPlayback::fill_audio(std::uint8_t* out, int bytes) noexcept {
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    std::lock_guard lock(m_mutex);
    if (!m_running || m_buffering || m_aborted) {
        return;
    }
    std::size_t written = 0;
    const auto wanted = static_cast<std::size_t>(bytes);
    std::optional<double> anchor;
    double anchor_rate = 1.0;
    while (written < wanted && !m_audio_chunks.empty()) {
        AudioChunk& chunk = m_audio_chunks.front();
        if (chunk.serial != m_serial || chunk.end) {
            if (chunk.end && chunk.serial == m_serial) {
                m_audio_done = true;
            }
            m_audio_bytes -= chunk.size - chunk.offset;
            m_audio_chunks.pop_front();
            continue;
        }
        if (!anchor) {
            anchor = chunk.pts + static_cast<double>(chunk.offset) / m_audio_bytes_per_second * chunk.rate;
            anchor_rate = chunk.rate;
        }
        const std::size_t count = std::min(wanted - written, chunk.size - chunk.offset);
        if (!chunk.data.empty()) {
            std::memcpy(out + written, chunk.data.data() + chunk.offset, count);
        }
        chunk.offset += count;
        written += count;
        m_audio_bytes -= count;
        if (chunk.offset == chunk.size) {
            m_audio_chunks.pop_front();
        }
    }
    const bool held = m_audio_hold;
    if (anchor) {
        // The clock follows what the device plays: what it gets now is heard one buffer later.
        m_clock.follow(*anchor - m_device_latency * anchor_rate);
        m_audio_played = true;
    }
    if (written == wanted) {
        m_audio_hold = false;
        m_dry_bytes = 0;
    } else {
        // Run dry: the clock waits for the sound, unless the sound has ended, the input has left
        // it behind, or, beside a picture that can go on alone, it stays away too long.
        m_dry_bytes += wanted - written;
        const bool expected = !m_audio_done && !(m_audio_read_any && left_behind_locked(m_audio_read_until));
        m_audio_hold = expected && (m_video_index < 0 || m_dry_bytes < audio_bytes_for(kMaxDrySeconds));
    }
    if (m_audio_hold != held) {
        update_clock_locked();
    }
    m_wake.notify_all();
}

} // namespace vz
