#pragma once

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

} // namespace vz
