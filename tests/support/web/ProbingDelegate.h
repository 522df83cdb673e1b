#pragma once

#include "base/GLibLoop.h"
#include "platform/web/WebView.h"
#include "web/GLibPump.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz::test {

// Sits between a page's web view and the page: passes everything on, except the answers of
// the test's own probes, which the test reads back with probe().
class ProbingDelegate final : public web::WebViewDelegate {
public:
    explicit ProbingDelegate(std::weak_ptr<web::WebViewDelegate> page) : m_page(std::move(page)) {}

    // Puts a probe between the view and the page that is its delegate now.
    static std::shared_ptr<ProbingDelegate> attach(web::WebView& view, std::shared_ptr<web::WebViewDelegate> page) {
        auto probe = std::make_shared<ProbingDelegate>(page);
        view.set_delegate(probe);
        return probe;
    }

    void decide_policy(const std::string& url, web::PolicyDecision decision) override {
        if (auto page = m_page.lock()) {
            page->decide_policy(url, std::move(decision));
        } else {
            decision.decide(web::NavigationPolicy::Allow);
        }
    }
    void did_finish_navigation() override {
        if (auto page = m_page.lock()) {
            page->did_finish_navigation();
        }
    }
    void did_fail_navigation(const web::WebError& error) override {
        if (auto page = m_page.lock()) {
            page->did_fail_navigation(error);
        }
    }
    void did_fail_provisional_navigation(const web::WebError& error) override {
        if (auto page = m_page.lock()) {
            page->did_fail_provisional_navigation(error);
        }
    }
    void did_receive_script_message(const web::ScriptMessage& message) override {
        if (message.body.is_object() && message.body.value("action", "") == "probe") {
            answers.push_back(message.body.value("data", ""));
        } else if (auto page = m_page.lock()) {
            page->did_receive_script_message(message);
        }
    }

    // String(expression) as the page computes it; nothing when no answer comes soon (a probe
    // sent while the page reloads is lost; callers ask again).
    std::optional<std::string> probe(GLibLoop& loop, web::WebView& view, const std::string& expression) {
        const std::size_t before = answers.size();
        view.evaluate_script("window.webkit.messageHandlers.action.postMessage({action: 'probe', data: String(" +
                             expression + ")})");
        if (!pump_glib_until(loop, [&] { return answers.size() > before; }, std::chrono::seconds(2))) {
            return std::nullopt;
        }
        return answers[before];
    }

    std::vector<std::string> answers;

private:
    std::weak_ptr<web::WebViewDelegate> m_page;
};

} // namespace vz::test
