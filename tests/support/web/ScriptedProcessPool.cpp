/*
 * Makes scripted views and keeps raw pointers to the live ones. Each view removes itself through
 * forget when it is destroyed.
 */
#include "web/ScriptedProcessPool.h"

#include "web/ScriptedWebView.h"

#include <algorithm>

namespace vz::test {

std::unique_ptr<web::WebView>
ScriptedProcessPool::create_web_view(const web::WebViewConfiguration& configuration) {
    auto view = std::make_unique<ScriptedWebView>(shared_from_this(), m_loop, configuration);
    m_views.push_back(view.get());
    return view;
}

void ScriptedProcessPool::forget(ScriptedWebView* view) {
    std::erase(m_views, view);
}

} // namespace vz::test
