/*
 * Runs the picture decode loop on a thread of its own: it takes video packets from the shared
 * PlaybackCore, decodes them through the StreamDecoder and, when paced, holds each picture until
 * the core's clock reaches its time before handing it to the render view. Serial numbers mark
 * seeks: a new serial flushes the decoder, and a picture whose serial is no longer the core's is
 * discarded. Waiting and state checks happen under the core's mutex; building, showing and notes
 * happen after it is released.
 */
#include "platform/media/VideoDecoder.h"

#include "platform/media/MediaFrame.h"
#include "platform/media/MediaLog.h"

#include <chrono>
#include <utility>

namespace vz {
namespace {

// Frames later than this are dropped, a few at a time, to catch up with the clock.
constexpr double kLateDropSeconds = 0.1;
// After this many drops in a row the next late picture is shown anyway, so the screen still
// changes while playback is behind.
constexpr int kMaxDroppedInRow = 8;

} // namespace

VideoDecoder::VideoDecoder(PlaybackCore& core, StreamDecoder decoder, std::shared_ptr<MediaRenderView> view,
                           PictureOrientation orientation, bool paced)
    : m_core(core), m_decoder(std::move(decoder)), m_view(std::move(view)), m_orientation(orientation),
      m_paced(paced) {}

VideoDecoder::~VideoDecoder() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void VideoDecoder::start() {
    m_thread = std::thread([this] { run(); });
}

// The loop ends when next_packet returns nothing; serial starts at -1 so the first packet does not
// flush.
void VideoDecoder::run() noexcept {
    try {
        int serial = -1;
        while (auto entry = m_core.next_packet(PlaybackBuffer::Stream::Video)) {
            // A new serial means a seek: the decoder's held state is dropped so that older frames
            // are not shown under the new serial.
            if (entry->serial != serial) {
                if (serial != -1) {
                    m_decoder.flush();
                }
                serial = entry->serial;
            }
            m_decoder.decode(entry->packet.get(),
                             [&](AVFrame* decoded, double pts) { present(decoded, serial, pts); });
            // A null packet is the drain marker; the stream is marked done only if no seek has
            // changed the serial in the meantime.
            if (!entry->packet) {
                m_decoder.flush(); // ready to decode again after a seek
                std::lock_guard lock(m_core.mutex);
                if (serial == m_core.serial) {
                    m_core.buffer.set_done(PlaybackBuffer::Stream::Video);
                    m_core.wake.notify_all();
                }
            }
        }
    } catch (...) {
        MediaLog::write("video thread failed");
    }
}

// The first picture of a serial is shown at once; later ones wait until the clock is within 2 ms
// of pts. With the clock stopped it waits for a wake-up; otherwise it waits the remaining media
// time divided by the rate, e.g. 0.5 s ahead at rate 2 waits 0.25 s, then checks again.
void VideoDecoder::present(const AVFrame* frame, int serial, double pts) {
    std::unique_lock lock(m_core.mutex);
    while (m_paced) {
        if (m_core.aborted || serial != m_core.serial || m_core.seek_pending) {
            return;
        }
        const double now = m_core.clock.now();
        if (m_shown_serial != serial || now >= pts - 0.002) {
            break;
        }
        if (!m_core.clock.running()) {
            m_core.wake.wait(lock);
        } else {
            m_core.wake.wait_for(lock, std::chrono::duration<double>((pts - now) / m_core.rate));
        }
    }
    const bool first_of_serial = m_shown_serial != serial;
    // Example: clock 10.25, pts 10.1 gives 0.15 s late, above the 0.1 s limit, so the picture is
    // dropped.
    if (m_paced && !first_of_serial && m_core.clock.now() - pts > kLateDropSeconds &&
        m_dropped_in_row < kMaxDroppedInRow) {
        ++m_dropped_in_row;
        return;
    }
    m_dropped_in_row = 0;
    m_shown_serial = serial;
    const bool first = !m_core.picture_shown;
    m_core.picture_shown = true;
    // Width and height start at 0, so the first picture counts as resized.
    const bool resized = frame->width != m_width || frame->height != m_height;
    m_width = frame->width;
    m_height = frame->height;
    const double start_time = m_core.start_time;
    lock.unlock();

    // Times are made relative to the start, e.g. start_time 1.5 and pts 3.0 give 1.5; if no
    // picture is built, the size and first-frame notes are still sent.
    if (auto picture = MediaFrame::from_decoded(frame, pts - start_time, m_orientation)) {
        if (m_view->present(std::move(picture))) {
            m_core.send(PlaybackNote{PlaybackNote::Kind::FramePresented});
        }
    }
    if (resized) {
        const MediaSize upright = m_orientation.apply(MediaSize{frame->width, frame->height});
        m_core.send(PlaybackNote{PlaybackNote::Kind::NaturalSize, 0, upright.width, upright.height});
    }
    if (first) {
        m_core.send(PlaybackNote{PlaybackNote::Kind::FirstFrame});
    }
}

} // namespace vz
