/*
 * Keeps a shared render surface's bounds equal to this view's size, at construction and at each
 * layout. The view takes no touches and accepts a null surface.
 */
#include "platform/media/MediaSurfaceView.h"

namespace vz {

MediaSurfaceView::MediaSurfaceView(std::shared_ptr<MediaRenderView> surface, Rect frame)
    : View(frame), m_surface(std::move(surface)) {
    set_class_name(kClassName);
    set_user_interaction_enabled(false);
    if (m_surface) {
        m_surface->set_bounds(frame.width(), frame.height());
    }
}

void MediaSurfaceView::layout_subviews() {
    if (m_surface) {
        m_surface->set_bounds(bounds().width(), bounds().height());
    }
}

} // namespace vz
