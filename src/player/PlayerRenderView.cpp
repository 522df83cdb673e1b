#include "player/PlayerRenderView.h"

#include "platform/media/MediaRenderView.h"

namespace vz {

PlayerRenderView::PlayerRenderView(std::shared_ptr<MediaRenderView> surface) : m_surface(std::move(surface)) {
    set_class_name(kClassName);
    // The video takes no touches: they belong to the controls above it.
    set_user_interaction_enabled(false);
    std::weak_ptr<std::uint64_t> frames = m_frames;
    m_surface->on_frame = [frames] {
        if (auto count = frames.lock()) {
            ++*count;
        }
    };
}

PlayerRenderView::~PlayerRenderView() {
    m_surface->on_frame = nullptr;
}

void PlayerRenderView::layout_subviews() {
    m_surface->set_bounds(bounds().size.width, bounds().size.height);
}

} // namespace vz
