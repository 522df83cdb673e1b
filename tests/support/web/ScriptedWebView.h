#pragma once

#include "base/EventLoop.h"
#include "platform/web/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz::test {

class ScriptedProcessPool;

// A web view whose page the test plays. It records loads and scripts; the test "clicks" a URL
// (which asks the delegate's policy), finishes or fails the load, and posts script messages.
//
// A navigation goes: load() or click() -> policy asked -> allowed: pending -> finish_load()
// makes it the current URL and reports it finished, or fail_load*() reports a failure.
class ScriptedWebView final : public web::WebView {
public:
    ScriptedWebView(std::shared_ptr<ScriptedProcessPool> pool, EventLoop& loop,
                    web::WebViewConfiguration configuration);
    ~ScriptedWebView() override;
    ScriptedWebView(const ScriptedWebView&) = delete;
    ScriptedWebView& operator=(const ScriptedWebView&) = delete;

    // web::WebView
    void set_delegate(std::weak_ptr<web::WebViewDelegate> delegate) override;
    // Records the load; the policy is asked on a later loop turn, as the engine does.
    void load(const std::string& url) override;
    void evaluate_script(const std::string& script) override;
    [[nodiscard]] std::string url() const override { return m_url; }
    [[nodiscard]] web::Rect frame() const override { return m_frame; }
    void set_frame(const web::Rect& frame) override { m_frame = frame; }
    web::CookieStore& cookie_store() override;

    // What the page did.
    [[nodiscard]] const web::WebViewConfiguration& configuration() const { return m_configuration; }
    [[nodiscard]] const std::vector<std::string>& loads() const { return m_loads; }
    [[nodiscard]] const std::vector<std::string>& scripts() const { return m_scripts; }
    void clear_scripts() { m_scripts.clear(); }
    // Every URL whose policy was asked, in order.
    [[nodiscard]] const std::vector<std::string>& policy_requests() const { return m_policy_requests; }
    [[nodiscard]] bool has_delegate() const { return !m_delegate.expired(); }

    // What the page's content does. click() asks the policy at once and returns the answer, or
    // nothing while the delegate keeps the decision open (or when there is no delegate).
    std::optional<web::NavigationPolicy> click(const std::string& url);
    // The allowed navigation that has not finished yet.
    [[nodiscard]] const std::optional<std::string>& pending_url() const { return m_pending_url; }
    // Commits the pending navigation (or reloads the current page) and reports it finished.
    void finish_load();
    // The pending navigation fails after it started, or before (a provisional failure).
    void fail_load(int code, const std::string& message = "load failed");
    void fail_provisional_load(int code, const std::string& message = "load failed");
    // Delivers a script message under any handler name, registered or not, from the page the
    // view shows (its origin is the current URL's, else the one of the page being loaded). Like
    // the engine, the view drops messages from origins other than the pool's bridge origin.
    void post_message(const std::string& name, const Json& body);
    // The same from a frame of this origin ("http://127.0.0.2:9"), such as a page's iframe.
    void post_message_from(const std::string& origin, const std::string& name, const Json& body);
    // A body given as the JSON text that the engine carries, for bodies no Json value can be
    // made of safely (nested very deeply, very large). Goes through the same checks.
    void post_message_text(const std::string& name, std::string body_text);

private:
    std::optional<web::NavigationPolicy> ask_policy(const std::string& url);
    [[nodiscard]] std::string shown_origin() const;
    void deliver(const std::string& origin, const std::string& name, std::string body_text);

    std::shared_ptr<ScriptedProcessPool> m_pool;
    EventLoop& m_loop;
    web::WebViewConfiguration m_configuration;
    std::weak_ptr<web::WebViewDelegate> m_delegate;
    std::shared_ptr<bool> m_alive;
    std::string m_url;
    std::optional<std::string> m_pending_url;
    web::Rect m_frame;
    std::vector<std::string> m_loads;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_policy_requests;
};

} // namespace vz::test
