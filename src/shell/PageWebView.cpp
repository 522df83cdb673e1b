/*
 * Builds the web view from one configuration and attaches the page as delegate only once the view
 * exists; a failed build logs the page name and returns nullptr.
 */
#include "shell/PageWebView.h"

#include "base/Log.h"

namespace vz {

std::unique_ptr<web::WebView> make_page_web_view(const AppGlobals& globals, SwipeGestures gestures,
                                                 std::shared_ptr<web::WebViewDelegate> page,
                                                 const char* page_name) {
    web::WebViewConfiguration configuration;
    configuration.script_message_handlers = {"action"};
    configuration.process_pool = globals.processPool;
    configuration.user_agent = globals.userAgent;
    // Only SwipeGestures::On turns on back and forward swipes.
    configuration.allows_back_forward_navigation_gestures = gestures == SwipeGestures::On;
    auto view = web::make_web_view(configuration);
    if (!view) {
        logf("%s: no web view without a process pool", page_name);
        return nullptr;
    }
    view->set_delegate(std::move(page));
    return view;
}

} // namespace vz
