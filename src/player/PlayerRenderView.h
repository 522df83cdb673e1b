#pragma once

#include "platform/ui/View.h"

#include <cstdint>
#include <memory>

namespace vz {

class MediaRenderView;

// The toolkit view that holds the engine's picture surface: it hands its size to the surface on
// every layout pass, and counts the frames the engine delivered, for a host to redraw.
class PlayerRenderView : public View {
public:
    static constexpr const char* kClassName = "PlayerRenderView";

    explicit PlayerRenderView(std::shared_ptr<MediaRenderView> surface);
    ~PlayerRenderView() override;

    [[nodiscard]] const std::shared_ptr<MediaRenderView>& surface() const { return m_surface; }
    [[nodiscard]] std::uint64_t frames_delivered() const { return *m_frames; }

protected:
    void layout_subviews() override;

private:
    std::shared_ptr<MediaRenderView> m_surface;
    std::shared_ptr<std::uint64_t> m_frames{std::make_shared<std::uint64_t>(0)};
};

} // namespace vz
