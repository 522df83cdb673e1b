/*
 * Each constructor stores only its own kind of content and tags the view with its class name,
 * WebView or RenderView.
 */
#include "platform/ui/EmbeddedView.h"

namespace vz {

EmbeddedView::EmbeddedView(const web::WebView* web_view, Rect frame) : View(frame), m_web_view(web_view) {
    set_class_name("WebView");
}

EmbeddedView::EmbeddedView(std::weak_ptr<MediaRenderView> picture, Rect frame)
    : View(frame), m_picture(std::move(picture)) {
    set_class_name("RenderView");
}

} // namespace vz
