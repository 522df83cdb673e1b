/*
 * Reads a camera through libavformat, either a V4L2 device or a media file that is replayed in a
 * loop at its own pace, on a worker thread. Each decoded picture is presented on the preview view,
 * and while scanning is on its grey plane (taken directly or converted with swscale) is searched
 * for QR codes. Reports are posted to the event loop carrying a weak reference to the Anchor and
 * the run's generation, so deliver() drops those from a stopped run or a destroyed session. Setup
 * must go open_input(), add_input(), optionally add_qr_output(), then start_running();
 * stop_running() and the destructor join the worker.
 */
#include "platform/media/CameraCaptureSession.h"

#include "base/Log.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaHandles.h"
#include "platform/media/QrCodeReader.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace vz {

std::string default_camera() {
    const char* named = std::getenv("VEREZOD_CAMERA");
    // An unset or empty VEREZOD_CAMERA falls back to the default device.
    return named != nullptr && *named != '\0' ? std::string(named) : std::string("/dev/video0");
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Only paths under /dev/ are opened with the V4L2 demuxer and read unpaced; anything else is
// opened as a file and paced.
bool is_device(const std::string& camera) {
    return camera.starts_with("/dev/");
}

// A grey plane that the decoder's picture already holds: the first plane of planar YUV, NV12
// or grey pictures with 8 bits a sample.
bool has_grey_plane(int format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    // RGB, palette and big-endian formats are turned down first, since their first component is
    // not a plain byte of luma.
    if (desc == nullptr || desc->nb_components < 1 || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                                                      AV_PIX_FMT_FLAG_BE)) != 0) {
        return false;
    }
    const AVComponentDescriptor& luma = desc->comp[0];
    // A step of 1 byte means the luma samples are adjacent, e.g. YUV420P passes while packed
    // YUYV422 (luma step 2) needs the conversion.
    return luma.plane == 0 && luma.step == 1 && luma.depth == 8 && luma.shift == 0 && luma.offset == 0;
}

} // namespace

// The opened camera; the worker owns it while the session runs.
struct CameraCaptureSession::Input {
    FormatContextPtr format;
    CodecContextPtr decoder;
    int stream{-1};
    // True for files, whose pictures are held back to their timestamps.
    bool paced{false};
    QrCodeReader reader;
    // Cached scaler for pictures without a usable grey plane, reused while size and format stay
    // the same.
    ScalerPtr to_grey;
    // Conversion buffer of width times height bytes, kept between pictures to avoid reallocating.
    std::vector<std::uint8_t> grey;
};

CameraCaptureSession::CameraCaptureSession(EventLoop& loop, std::string camera)
    : m_loop(loop), m_camera(std::move(camera)), m_anchor(std::make_shared<Anchor>(Anchor{this})),
      m_preview(std::make_shared<MediaRenderView>()) {
    m_preview->set_scaling_mode(MediaScalingMode::Fill);
}

CameraCaptureSession::~CameraCaptureSession() {
    // Cleared before the worker is joined, so reports already posted to the loop find no session
    // and are dropped.
    m_anchor->session = nullptr;
    stop_running();
}

Result<void> CameraCaptureSession::open_input() {
    static std::once_flag devices_registered;
    // Device demuxers are registered once per process, whichever session opens first.
    std::call_once(devices_registered, [] { avdevice_register_all(); });

    const AVInputFormat* format = nullptr;
    if (is_device(m_camera)) {
        format = av_find_input_format("video4linux2");
        if (format == nullptr) {
            return Error{AVERROR_DEMUXER_NOT_FOUND, "no V4L2 input in this FFmpeg"};
        }
    }
    AVFormatContext* raw = nullptr;
    // On failure the media stack frees the context itself.
    if (int ret = avformat_open_input(&raw, m_camera.c_str(), format, nullptr); ret < 0) {
        return Error{ret, m_camera + ": " + av_error_text(ret)};
    }
    auto input = std::make_unique<Input>();
    // From here the context is owned by input, so every later error return frees it; m_input is
    // only replaced on full success.
    input->format.reset(raw);
    input->paced = !is_device(m_camera);
    if (int ret = avformat_find_stream_info(raw, nullptr); ret < 0) {
        return Error{ret, m_camera + ": no stream information: " + av_error_text(ret)};
    }
    const AVCodec* codec = nullptr;
    input->stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (input->stream < 0 || codec == nullptr) {
        return Error{AVERROR_STREAM_NOT_FOUND, m_camera + ": no picture"};
    }
    input->decoder.reset(avcodec_alloc_context3(codec));
    if (!input->decoder) {
        return Error{AVERROR(ENOMEM), "out of memory"};
    }
    if (int ret = avcodec_parameters_to_context(input->decoder.get(), raw->streams[input->stream]->codecpar);
        ret < 0) {
        return Error{ret, "decoder parameters: " + av_error_text(ret)};
    }
    if (int ret = avcodec_open2(input->decoder.get(), codec, nullptr); ret < 0) {
        return Error{ret, "decoder did not open: " + av_error_text(ret)};
    }
    m_input = std::move(input);
    return {};
}

bool CameraCaptureSession::add_input() {
    if (!m_input) {
        return false;
    }
    // Later steps check this flag, not m_input, so add_input() must come between open_input() and
    // the rest.
    m_input_added = true;
    return true;
}

bool CameraCaptureSession::add_qr_output() {
    if (!m_input_added || !m_input->reader.ready()) {
        return false;
    }
    // Atomic because the worker reads it for every picture.
    m_scanning.store(true);
    return true;
}

void CameraCaptureSession::start_running() {
    if (m_running || !m_input_added) {
        return;
    }
    m_running = true;
    // The worker takes this generation by value and tags each report with it.
    ++m_generation;
    m_stop.store(false);
    // The worker reads m_input, m_preview and the flags through this; it must be joined before the
    // session goes.
    m_worker = std::thread([this, generation = m_generation] { capture_main(generation); });
}

void CameraCaptureSession::stop_running() {
    if (!m_running) {
        return;
    }
    m_running = false;
    // Reports of the run that ends are dropped from here on.
    ++m_generation;
    // The worker checks the flag between packets, between pictures and while pacing sleeps, so
    // join waits at most one such step.
    m_stop.store(true);
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Any exception ends the worker quietly after logging; nothing is posted back about it.
void CameraCaptureSession::capture_main(std::uint64_t generation) noexcept {
    try {
        capture_loop(generation);
    } catch (const std::exception& error) {
        logf("camera: %s", error.what());
    } catch (...) {
        log_line("camera: stopped by an unknown error");
    }
}

void CameraCaptureSession::capture_loop(std::uint64_t generation) {
    Input& input = *m_input;
    AVFormatContext* format = input.format.get();
    const AVStream* stream = format->streams[input.stream];
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        log_line("camera: out of memory");
        return;
    }
    // A file shows its pictures at their own times, from a clock that restarts with each loop.
    SteadyClock::time_point loop_start = SteadyClock::now();
    double first_pts = NAN;
    auto wait_for_picture_time = [&](double pts) {
        if (!input.paced || !std::isfinite(pts)) {
            return;
        }
        if (!std::isfinite(first_pts)) {
            first_pts = pts;
        }
        // Example: first pts 2.0 s and this picture at 2.5 s make it due 0.5 s after loop_start.
        const auto due = loop_start + std::chrono::duration_cast<SteadyClock::duration>(
                                          std::chrono::duration<double>(pts - first_pts));
        while (!m_stop.load() && SteadyClock::now() < due) {
            // Sleeps in slices of at most 10 ms so that a stop is noticed quickly.
            std::this_thread::sleep_for(std::min<SteadyClock::duration>(due - SteadyClock::now(), std::chrono::milliseconds(10)));
        }
    };
    auto use_picture = [&](const AVFrame* picture) {
        double pts = NAN;
        if (picture->best_effort_timestamp != AV_NOPTS_VALUE) {
            pts = static_cast<double>(picture->best_effort_timestamp) * av_q2d(stream->time_base);
        }
        wait_for_picture_time(pts);
        if (m_stop.load()) {
            return;
        }
        // Pictures without a timestamp are shown at time 0.
        if (auto shown = MediaFrame::from_decoded(picture, std::isfinite(pts) ? pts : 0.0)) {
            if (m_preview->present(std::move(shown))) {
                // A weak reference, so a preview destroyed before the loop runs this is not
                // touched.
                m_loop.post([preview = std::weak_ptr<MediaRenderView>(m_preview)] {
                    if (auto alive = preview.lock()) {
                        alive->deliver_frame();
                    }
                });
            }
        }
        if (!m_scanning.load()) {
            return;
        }
        const std::uint8_t* grey = picture->data[0];
        int stride = picture->linesize[0];
        if (!has_grey_plane(picture->format)) {
            // The old scaler is handed in for reuse, and the cached one (or null on failure) is
            // taken back.
            input.to_grey.reset(sws_getCachedContext(input.to_grey.release(), picture->width, picture->height,
                                                     static_cast<AVPixelFormat>(picture->format), picture->width,
                                                     picture->height, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr,
                                                     nullptr, nullptr));
            if (!input.to_grey) {
                return;
            }
            input.grey.resize(static_cast<std::size_t>(picture->width) * picture->height);
            std::uint8_t* planes[4] = {input.grey.data(), nullptr, nullptr, nullptr};
            int strides[4] = {picture->width, 0, 0, 0};
            // sws_scale returns the number of rows written; anything but the full height leaves
            // the picture unscanned.
            if (sws_scale(input.to_grey.get(), picture->data, picture->linesize, 0, picture->height, planes,
                          strides) != picture->height) {
                return;
            }
            grey = input.grey.data();
            stride = picture->width;
        }
        auto objects = input.reader.read(grey, picture->width, picture->height, stride);
        if (objects.empty()) {
            return;
        }
        // The generation is the run that saw the picture; deliver() compares it with the current
        // one.
        m_loop.post([anchor = std::weak_ptr<Anchor>(m_anchor), objects = std::move(objects), generation]() mutable {
            auto held = anchor.lock();
            if (held && held->session != nullptr) {
                held->session->deliver(std::move(objects), generation);
            }
        });
    };

    while (!m_stop.load()) {
        int ret = av_read_frame(format, packet.get());
        // No packet ready yet (a device between pictures): try again after 5 ms.
        if (ret == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (ret == AVERROR_EOF && input.paced) {
            // A file stands in for a camera, which never ends: show its last pictures, then
            // start it again.
            if (avcodec_send_packet(input.decoder.get(), nullptr) >= 0) {
                while (!m_stop.load() && avcodec_receive_frame(input.decoder.get(), frame.get()) >= 0) {
                    use_picture(frame.get());
                    av_frame_unref(frame.get());
                }
            }
            // Seeks to the stream's start, or to 0 when unknown, landing at or before it.
            if ((ret = av_seek_frame(format, input.stream, stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                                     AVSEEK_FLAG_BACKWARD)) < 0) {
                logf("camera: cannot rewind %s: %s", m_camera.c_str(), av_error_text(ret).c_str());
                return;
            }
            avcodec_flush_buffers(input.decoder.get());
            // Restarting the clock and first pts makes the next pass pace from its own first
            // picture.
            loop_start = SteadyClock::now();
            first_pts = NAN;
            continue;
        }
        // This also covers end of input on a device, which ends the run like any read error.
        if (ret < 0) {
            logf("camera: reading %s failed: %s", m_camera.c_str(), av_error_text(ret).c_str());
            return;
        }
        if (packet->stream_index == input.stream) {
            ret = avcodec_send_packet(input.decoder.get(), packet.get());
            // A decoding error is only logged; the loop still drains the decoder and reads on.
            if (ret < 0 && ret != AVERROR(EAGAIN)) {
                logf("camera: decoding failed: %s", av_error_text(ret).c_str());
            }
            while (!m_stop.load() && avcodec_receive_frame(input.decoder.get(), frame.get()) >= 0) {
                use_picture(frame.get());
                av_frame_unref(frame.get());
            }
        }
        // Packets of other streams are just dropped.
        av_packet_unref(packet.get());
    }
}

void CameraCaptureSession::deliver(std::vector<MetadataObject> objects, std::uint64_t generation) {
    // Reports from an earlier run or arriving after stop_running() are dropped here.
    if (!m_running || generation != m_generation || !on_metadata) {
        return;
    }
    auto listener = on_metadata; // the listener may stop and release the session
    listener(objects, generation);
}

} // namespace vz
