#pragma once

#include "base/EventLoop.h"
#include "platform/web/WebView.h"
#include "web/ScriptedCookieStore.h"

#include <memory>
#include <vector>

namespace vz::test {

class ScriptedWebView;

// A process pool of scripted web views for rule tables: pages create their views here as in
// the app, and tests reach each view through views().
class ScriptedProcessPool final : public web::WebProcessPool,
                                  public std::enable_shared_from_this<ScriptedProcessPool> {
public:
    explicit ScriptedProcessPool(EventLoop& loop) : m_loop(loop), m_cookie_store(loop) {}

    std::unique_ptr<web::WebView> create_web_view(const web::WebViewConfiguration& configuration) override;
    ScriptedCookieStore& cookie_store() override { return m_cookie_store; }

    // The views that are alive, in the order they were made.
    [[nodiscard]] const std::vector<ScriptedWebView*>& views() const { return m_views; }
    // The newest live view; nothing when there is none.
    [[nodiscard]] ScriptedWebView* last_view() const { return m_views.empty() ? nullptr : m_views.back(); }

private:
    friend class ScriptedWebView;
    void forget(ScriptedWebView* view);

    EventLoop& m_loop;
    ScriptedCookieStore m_cookie_store;
    std::vector<ScriptedWebView*> m_views;
};

} // namespace vz::test
