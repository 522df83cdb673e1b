/*
 * Holds the latest frame, bounds and scaling mode under one mutex, so the engine's threads and the
 * main loop can share them. present and deliver_frame coalesce notices through an atomic flag, so
 * any number of frames presented between two deliveries yield one main-loop notice.
 */
#include "platform/media/MediaRenderView.h"

#include <algorithm>

namespace vz {

void MediaRenderView::set_bounds(double width, double height) {
    std::lock_guard lock(m_mutex);
    // Negative sizes become 0, for which content_rect_for returns an empty rectangle.
    m_bounds = MediaRect{0, 0, std::max(0.0, width), std::max(0.0, height)};
}

MediaRect MediaRenderView::bounds() const {
    std::lock_guard lock(m_mutex);
    return m_bounds;
}

void MediaRenderView::set_scaling_mode(MediaScalingMode mode) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

MediaScalingMode MediaRenderView::scaling_mode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}

std::shared_ptr<const MediaFrame> MediaRenderView::latest_frame() const {
    std::lock_guard lock(m_mutex);
    return m_frame;
}

MediaRect MediaRenderView::content_rect() const {
    std::lock_guard lock(m_mutex);
    if (!m_frame) {
        return {};
    }
    return content_rect_for(m_bounds, MediaSize{m_frame->width(), m_frame->height()}, m_mode);
}

MediaRect MediaRenderView::content_rect_for(const MediaRect& bounds, MediaSize picture,
                                            MediaScalingMode mode) {
    if (picture.width <= 0 || picture.height <= 0 || bounds.width <= 0 || bounds.height <= 0) {
        return {};
    }
    const double scale_x = bounds.width / picture.width;
    const double scale_y = bounds.height / picture.height;
    // Example: bounds 200x100, picture 100x100 give scales 2 and 1. Fit uses 1, a 100x100 rect at
    // x 50. Fill uses 2, a 200x200 rect at y -50, cropped top and bottom.
    const double scale =
        mode == MediaScalingMode::Fill ? std::max(scale_x, scale_y) : std::min(scale_x, scale_y);
    const double width = picture.width * scale;
    const double height = picture.height * scale;
    return MediaRect{bounds.x + (bounds.width - width) / 2, bounds.y + (bounds.height - height) / 2, width,
                     height};
}

bool MediaRenderView::present(std::shared_ptr<const MediaFrame> frame) {
    {
        std::lock_guard lock(m_mutex);
        m_frame = std::move(frame);
    }
    // exchange returns the earlier flag, so only the first present since the last delivery returns
    // true.
    return !m_notice_pending.exchange(true);
}

void MediaRenderView::deliver_frame() {
    // Cleared before the listener runs, so a frame presented during it asks for a fresh notice.
    m_notice_pending.store(false);
    auto listener = on_frame; // the listener may replace itself
    if (listener) {
        listener();
    }
}

} // namespace vz
