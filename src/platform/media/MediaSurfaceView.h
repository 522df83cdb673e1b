#pragma once

#include "platform/media/MediaRenderView.h"
#include "platform/ui/View.h"

#include <memory>

namespace vz {

// The toolkit view that shows a media surface (a player's pictures, a camera's preview): it
// keeps the surface's bounds at its own size, and a drawing host paints the surface's latest
// frame into content_rect().
class MediaSurfaceView : public View {
public:
    static constexpr const char* kClassName = "MediaSurfaceView";

    explicit MediaSurfaceView(std::shared_ptr<MediaRenderView> surface, Rect frame = {});

    [[nodiscard]] const std::shared_ptr<MediaRenderView>& surface() const { return m_surface; }

protected:
    void layout_subviews() override;

private:
    std::shared_ptr<MediaRenderView> m_surface;
};

} // namespace vz
