#pragma once

#include "base/Json.h"
#include "platform/web/PolicyDecision.h"

#include <string>

namespace vz::web {

// Codes of load failures that pages tell apart.
enum WebErrorCode : int {
    // The navigation was stopped by a policy decision (the engine's "frame load interrupted").
    kWebErrorFrameLoadInterrupted = 102,
    // The navigation was replaced by another one or stopped.
    kWebErrorCancelled = -999,
};

struct WebError {
    int code{0};
    std::string message;
};

// A message that a page posted through window.webkit.messageHandlers.<name>.postMessage(body).
// The body is what the script passed: text, number, bool, dictionary or list, no larger than
// kMaxScriptMessageBytes as JSON and nested no deeper than kMaxJsonDepth (see script_message()).
struct ScriptMessage {
    std::string name;
    Json body;
    // The origin of the frame that posted it, as its location.origin gives it ("null" for an
    // opaque one). Only the pool's bridge origin reaches a delegate (see bridge_accepts()).
    std::string origin;
    // The body as the JSON text that the page posted. Log lines take excerpts of this rather
    // than dumping the body.
    std::string text;
};

// What a web view tells its page. Every callback runs on the main loop. A callback may destroy
// the web view that calls it.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;

    // Every navigation action (any frame, any cause, the page's own loads too) is decided here,
    // once; url is the request's address as the engine gives it. Without an answer by the time
    // the decision is dropped, the navigation is cancelled.
    virtual void decide_policy(const std::string& url, PolicyDecision decision) {
        decision.decide(NavigationPolicy::Allow);
        (void)url;
    }
    // The main frame finished loading.
    virtual void did_finish_navigation() {}
    // The main frame failed after its content had started to arrive.
    virtual void did_fail_navigation(const WebError& error) { (void)error; }
    // The main frame failed before anything was committed (code 102 when a policy stopped it).
    virtual void did_fail_provisional_navigation(const WebError& error) { (void)error; }
    // Only messages from frames of the process pool's bridge origin arrive here.
    virtual void did_receive_script_message(const ScriptMessage& message) { (void)message; }
};

} // namespace vz::web
