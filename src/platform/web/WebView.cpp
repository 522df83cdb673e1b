/*
 * Makes web views through the configuration's process pool; with no pool it returns null.
 */
#include "platform/web/WebView.h"

namespace vz::web {

std::unique_ptr<WebView> make_web_view(const WebViewConfiguration& configuration) {
    if (!configuration.process_pool) {
        return nullptr;
    }
    return configuration.process_pool->create_web_view(configuration);
}

} // namespace vz::web
