/*
 * Wraps a decoded frame in a shared picture object that cannot be changed after creation, and
 * converts it to packed RGBA lazily, once, on the first call to rgba(). The conversion goes
 * through a one-off scaler at the same size, then through the orientation when the picture is not
 * already upright.
 */
#include "platform/media/MediaFrame.h"

#include "base/Log.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace vz {

void MediaFrame::FrameDeleter::operator()(AVFrame* frame) const noexcept {
    av_frame_free(&frame);
}

std::shared_ptr<MediaFrame> MediaFrame::from_decoded(const AVFrame* frame, double pts,
                                                     PictureOrientation orientation) {
    // A missing frame or one with no area yields nullptr, so every object made here has positive
    // decoded sizes, which rgba() relies on.
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0) {
        return nullptr;
    }
    std::unique_ptr<AVFrame, FrameDeleter> copy(av_frame_clone(frame));
    if (!copy) {
        return nullptr;
    }
    // Key's constructor is private, so only this class can build the argument that the public
    // constructor, and so make_shared, needs.
    auto result = std::make_shared<MediaFrame>(Key{});
    result->m_decoded = MediaSize{frame->width, frame->height};
    result->m_orientation = orientation;
    result->m_pts = pts;
    result->m_frame = std::move(copy);
    return result;
}

MediaFrame::~MediaFrame() = default;

const std::vector<std::uint8_t>& MediaFrame::rgba() const {
    // call_once makes concurrent first callers wait for a single conversion; a conversion that
    // fails still counts as done, so m_rgba then stays empty for good.
    std::call_once(m_converted, [this] {
        const AVFrame* frame = m_frame.get();
        const int width = m_decoded.width;
        const int height = m_decoded.height;
        SwsContext* scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width,
                                            height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler == nullptr) {
            logf("media: no conversion from pixel format %d", frame->format);
            return;
        }
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
        // One packed plane of width * 4 bytes per row: for 640x480 that is 2560-byte rows in a
        // 1,228,800-byte buffer.
        int strides[4] = {width * 4, 0, 0, 0};
        const int rows = sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides);
        sws_freeContext(scaler);
        if (rows != height) {
            logf("media: picture conversion failed (%d rows)", rows);
            return;
        }
        m_rgba = m_orientation.upright() ? std::move(pixels) : m_orientation.apply(pixels, m_decoded);
    });
    return m_rgba;
}

} // namespace vz
