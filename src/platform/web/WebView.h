#pragma once

#include "platform/web/CookieStore.h"
#include "platform/web/WebViewDelegate.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz::web {

class WebProcessPool;

// Position and size of a web view in its host, in points.
struct Rect {
    double x{0};
    double y{0};
    double width{0};
    double height{0};

    bool operator==(const Rect&) const = default;
};

// What a page decides before its web view exists.
struct WebViewConfiguration {
    // Names under which the page's scripts post through window.webkit.messageHandlers.
    std::vector<std::string> script_message_handlers;
    // Custom user agent; empty keeps the engine's own.
    std::string user_agent;
    // The process-wide pool; every view of the app shares it, and with it the cookie store.
    std::shared_ptr<WebProcessPool> process_pool;
    // Back and forward swipe gestures.
    bool allows_back_forward_navigation_gestures{false};
};

// A web view as pages use it. Main loop only. Script alerts, confirmations and requests for
// new windows have no effect.
class WebView {
public:
    virtual ~WebView() = default;

    // The delegate is held weakly; callbacks stop once it is gone.
    virtual void set_delegate(std::weak_ptr<WebViewDelegate> delegate) = 0;

    // Starts a navigation; the delegate's policy decision is asked first, as for any other.
    virtual void load(const std::string& url) = 0;
    // Runs a script in the page's world; its result and its errors are ignored.
    virtual void evaluate_script(const std::string& script) = 0;

    // The address the view shows (or is committing to); empty before the first load.
    [[nodiscard]] virtual std::string url() const = 0;

    [[nodiscard]] virtual Rect frame() const = 0;
    virtual void set_frame(const Rect& frame) = 0;

    // The cookie store of the shared process pool.
    virtual CookieStore& cookie_store() = 0;
};

// The process-wide pool that makes web views and keeps their shared cookie store.
class WebProcessPool {
public:
    virtual ~WebProcessPool() = default;
    virtual std::unique_ptr<WebView> create_web_view(const WebViewConfiguration& configuration) = 0;
    virtual CookieStore& cookie_store() = 0;

    // The service's base URL (main_host): of the frames in every view of the pool, only those of
    // its origin may post script messages. Until it is set, no message reaches any page.
    void set_bridge_address(std::string address) { m_bridge_address = std::move(address); }
    [[nodiscard]] const std::string& bridge_address() const { return m_bridge_address; }

private:
    std::string m_bridge_address;
};

// Makes a web view in the configuration's process pool; nothing when it names no pool.
[[nodiscard]] std::unique_ptr<WebView> make_web_view(const WebViewConfiguration& configuration);

} // namespace vz::web
