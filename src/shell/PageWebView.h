#pragma once

#include "platform/ui/EmbeddedView.h"
#include "platform/web/WebView.h"
#include "shell/AppGlobals.h"

#include <memory>

namespace vz {

enum class SwipeGestures { Off, On };

// A page's web view, made the way every page makes it: the "action" bridge, the shared
// process pool and the app's user agent, with the page as its delegate. Nothing (logged) when
// the app has no process pool.
[[nodiscard]] std::unique_ptr<web::WebView> make_page_web_view(const AppGlobals& globals, SwipeGestures gestures,
                                                               std::shared_ptr<web::WebViewDelegate> page,
                                                               const char* page_name);

// Frames a page's web view and its place in the page's view tree together, which is where the
// window shows it. The place is made on the first call, under the page's other views.
void frame_page_web_view(web::WebView* web_view, std::shared_ptr<EmbeddedView>& place, View& page,
                         const Rect& frame);

} // namespace vz
