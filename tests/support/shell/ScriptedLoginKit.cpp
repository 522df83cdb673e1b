/*
 * Records each request made to the login kit and holds its callback until the test acts.
 * Initialisations wait for complete_init, and the latest token request's callback is driven by
 * report. Prewarm results and dismissal completions are posted to the loop.
 */
#include "ScriptedLoginKit.h"

namespace vz::test {

void ScriptedLoginKit::init_with_key(const std::string& key, Callback completion) {
    m_keys.push_back(key);
    m_pending_inits.push_back(std::move(completion));
}

void ScriptedLoginKit::accelerate_login_page(std::chrono::milliseconds timeout, Callback completion) {
    m_prewarms.push_back(timeout);
    m_loop.post([completion = std::move(completion)] {
        if (completion) {
            completion(LoginKitResult{"600000", {}, "prewarmed"});
        }
    });
}

void ScriptedLoginKit::get_login_token(Screen&, LoginPageModel model, std::chrono::milliseconds timeout,
                                       Callback callback) {
    m_token_timeouts.push_back(timeout);
    m_model = std::move(model);
    m_callback = std::move(callback);
}

void ScriptedLoginKit::dismiss_login_page(bool, Task completion) {
    ++m_dismissals;
    if (completion) {
        m_loop.post(std::move(completion));
    }
}

void ScriptedLoginKit::complete_init(const std::string& code) {
    // Moved out first, so a completion that asks for another initialisation queues it for the next
    // complete_init instead of changing this list mid-loop.
    std::vector<Callback> pending = std::move(m_pending_inits);
    m_pending_inits.clear();
    for (const Callback& completion : pending) {
        completion(LoginKitResult{code, {}, "init"});
    }
}

void ScriptedLoginKit::report(const std::string& code, const std::string& token) {
    if (m_callback) {
        // Called through a copy, so a callback that starts a new login request and replaces
        // m_callback does not destroy itself while running.
        Callback callback = m_callback;
        callback(LoginKitResult{code, token, {}});
    }
}

} // namespace vz::test
