#pragma once

#include "platform/media/MediaRenderView.h"
#include "platform/media/PictureOrientation.h"
#include "platform/media/PlaybackCore.h"
#include "platform/media/StreamDecoder.h"

#include <memory>
#include <thread>

namespace vz {

// Decodes the picture stream on a thread of its own and shows each picture when the clock
// reaches its time; late pictures are dropped, a few in a row at most, to catch up.
class VideoDecoder {
public:
    // Unpaced, every picture is shown as soon as it is decoded.
    VideoDecoder(PlaybackCore& core, StreamDecoder decoder, std::shared_ptr<MediaRenderView> view,
                 PictureOrientation orientation, bool paced);
    // Joins the thread, which the playback has aborted first.
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    void start();

private:
    void run() noexcept;
    // Shows one decoded picture when its time comes; drops it when a seek made it stale.
    void present(const AVFrame* frame, int serial, double pts);

    PlaybackCore& m_core;
    StreamDecoder m_decoder;
    std::shared_ptr<MediaRenderView> m_view;
    PictureOrientation m_orientation;
    bool m_paced;
    std::thread m_thread;
    // The decode thread's own.
    int m_shown_serial{-1};
    int m_dropped_in_row{0};
    int m_width{0};
    int m_height{0};
};

} // namespace vz
