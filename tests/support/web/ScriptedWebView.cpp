/*
 * Stands in for a web view with no engine, so the test drives navigation itself. load records the
 * URL and posts a policy question to the delegate. The test then ends the load with finish_load,
 * fail_load or fail_provisional_load, which commit or drop the pending URL. Page messages are
 * built by script_message and handed to the delegate.
 */
#include "web/ScriptedWebView.h"

#include "web/ScriptedProcessPool.h"

#include "platform/web/ScriptBridge.h"

#include <utility>

namespace vz::test {

ScriptedWebView::ScriptedWebView(std::shared_ptr<ScriptedProcessPool> pool, EventLoop& loop,
                                 web::WebViewConfiguration configuration)
    : m_pool(std::move(pool)), m_loop(loop), m_configuration(std::move(configuration)),
      m_alive(std::make_shared<bool>(true)) {}

ScriptedWebView::~ScriptedWebView() {
    *m_alive = false;
    m_pool->forget(this);
}

void ScriptedWebView::set_delegate(std::weak_ptr<web::WebViewDelegate> delegate) {
    m_delegate = std::move(delegate);
}

void ScriptedWebView::load(const std::string& url) {
    m_loads.push_back(url);
    m_loop.post([this, alive = std::weak_ptr<bool>(m_alive), url] {
        auto still = alive.lock();
        if (still && *still) {
            (void)ask_policy(url); // the page learns the answer through its own decision
        }
    });
}

void ScriptedWebView::evaluate_script(const std::string& script) {
    m_scripts.push_back(script);
}

web::CookieStore& ScriptedWebView::cookie_store() {
    return m_pool->cookie_store();
}

std::optional<web::NavigationPolicy> ScriptedWebView::click(const std::string& url) {
    return ask_policy(url);
}

std::optional<web::NavigationPolicy> ScriptedWebView::ask_policy(const std::string& url) {
    m_policy_requests.push_back(url);
    auto delegate = m_delegate.lock();
    if (!delegate) {
        // With no live delegate, the navigation is allowed at once.
        m_pending_url = url;
        return web::NavigationPolicy::Allow;
    }
    // If the delegate decides inside decide_policy, that answer is returned. If it keeps the
    // decision for later, this returns nothing, and the pending URL is set once it allows.
    auto answer = std::make_shared<std::optional<web::NavigationPolicy>>();
    web::PolicyDecision decision(
        [this, alive = std::weak_ptr<bool>(m_alive), answer, url](web::NavigationPolicy policy) {
            *answer = policy;
            auto still = alive.lock();
            if (policy == web::NavigationPolicy::Allow && still && *still) {
                m_pending_url = url;
            }
        });
    delegate->decide_policy(url, std::move(decision));
    return *answer;
}

void ScriptedWebView::finish_load() {
    if (m_pending_url) {
        // A finished load commits the pending URL; without one, m_url keeps the previous page.
        m_url = *std::exchange(m_pending_url, std::nullopt);
    }
    if (auto delegate = m_delegate.lock()) {
        delegate->did_finish_navigation();
    }
}

void ScriptedWebView::fail_load(int code, const std::string& message) {
    // A failure after commit still changes the shown URL, whereas a provisional failure only drops
    // the pending one.
    if (m_pending_url) {
        m_url = *std::exchange(m_pending_url, std::nullopt);
    }
    if (auto delegate = m_delegate.lock()) {
        delegate->did_fail_navigation(web::WebError{code, message});
    }
}

void ScriptedWebView::fail_provisional_load(int code, const std::string& message) {
    m_pending_url.reset();
    if (auto delegate = m_delegate.lock()) {
        delegate->did_fail_provisional_navigation(web::WebError{code, message});
    }
}

// The committed URL comes first, then the pending one, then the last requested load. So right
// after load(a), before the delegate is asked, a's origin is shown. When origin_of gives nothing,
// "null" is used.
std::string ScriptedWebView::shown_origin() const {
    // Before the first load finishes, the page being loaded posts.
    const std::string shown = !m_url.empty()    ? m_url
                              : m_pending_url   ? *m_pending_url
                              : m_loads.empty() ? std::string()
                                                : m_loads.back();
    return web::origin_of(shown).value_or("null");
}

void ScriptedWebView::post_message(const std::string& name, const Json& body) {
    deliver(shown_origin(), name, body.dump());
}

void ScriptedWebView::post_message_from(const std::string& origin, const std::string& name,
                                        const Json& body) {
    // The origin is taken as given rather than from the view's URL.
    deliver(origin, name, body.dump());
}

void ScriptedWebView::post_message_text(const std::string& name, std::string body_text) {
    deliver(shown_origin(), name, std::move(body_text));
}

void ScriptedWebView::deliver(const std::string& origin, const std::string& name, std::string body_text) {
    // The engine carries bodies as JSON text, and the view makes the message the way the real
    // one does.
    const std::optional<web::ScriptMessage> message =
        web::script_message(name, origin, std::move(body_text), m_pool->bridge_address());
    // A message that script_message rejects never reaches the delegate.
    if (!message) {
        return;
    }
    if (auto delegate = m_delegate.lock()) {
        delegate->did_receive_script_message(*message);
    }
}

} // namespace vz::test
