#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace vz {

class MediaRenderView;
namespace web {
class WebView;
}

// A place in the tree for content that the host shows with means of its own: a web view or the
// player's picture. The tree decides its frame, visibility, clipping and stacking; the host puts
// the content there. The web view is only named (the host finds its widget by address, so a web
// view that is gone shows nothing); the picture is watched weakly.
class EmbeddedView : public View {
public:
    EmbeddedView(const web::WebView* web_view, Rect frame = {});
    EmbeddedView(std::weak_ptr<MediaRenderView> picture, Rect frame = {});

    [[nodiscard]] const web::WebView* web_view() const { return m_web_view; }
    [[nodiscard]] std::shared_ptr<MediaRenderView> picture() const { return m_picture.lock(); }

private:
    const web::WebView* m_web_view{nullptr};
    std::weak_ptr<MediaRenderView> m_picture;
};

} // namespace vz
