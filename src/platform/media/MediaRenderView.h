#pragma once

#include "platform/media/MediaFrame.h"
#include "platform/media/MediaTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vz {

// Where the engine puts its pictures: the latest frame and the rectangle it covers in the
// view's bounds for the scaling mode. A drawing surface reads it; it draws nothing itself.
class MediaRenderView {
public:
    // Main loop: a new frame is ready to draw.
    std::function<void()> on_frame;

    // The view's size, set by whoever lays it out.
    void set_bounds(double width, double height);
    [[nodiscard]] MediaRect bounds() const;
    void set_scaling_mode(MediaScalingMode mode);
    [[nodiscard]] MediaScalingMode scaling_mode() const;

    // Any thread. Nothing before the first frame.
    [[nodiscard]] std::shared_ptr<const MediaFrame> latest_frame() const;
    // Where the latest frame goes inside the bounds; empty before the first frame.
    [[nodiscard]] MediaRect content_rect() const;
    // The rectangle of a picture of the given size in the bounds: fit letterboxes, fill crops.
    [[nodiscard]] static MediaRect content_rect_for(const MediaRect& bounds, MediaSize picture,
                                                    MediaScalingMode mode);

    // Engine side, any thread: keeps the frame. True when the caller should post
    // deliver_frame() to the main loop (one notice is pending at a time).
    [[nodiscard]] bool present(std::shared_ptr<const MediaFrame> frame);
    // Main loop: runs on_frame for the frames presented since the last notice.
    void deliver_frame();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const MediaFrame> m_frame;
    MediaRect m_bounds;
    MediaScalingMode m_mode{MediaScalingMode::Fit};
    std::atomic<bool> m_notice_pending{false};
};

} // namespace vz
