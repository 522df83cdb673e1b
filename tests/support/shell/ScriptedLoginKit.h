#pragma once

#include "platform/services/LoginKit.h"

#include <optional>
#include <string>
#include <vector>

namespace vz::test {

// A login kit that the test drives: it keeps each request's callback, and the test sends the
// kit's reports through it. Dismissals complete on the loop, as a real page's animation would.
class ScriptedLoginKit final : public LoginKit {
public:
    explicit ScriptedLoginKit(EventLoop& loop) : m_loop(loop) {}

    void init_with_key(const std::string& key, Callback completion) override;
    [[nodiscard]] std::string version() const override { return "scripted"; }
    void accelerate_login_page(std::chrono::milliseconds timeout, Callback completion) override;
    void get_login_token(Screen& over, LoginPageModel model, std::chrono::milliseconds timeout,
                         Callback callback) override;
    void dismiss_login_page(bool animated, Task completion = {}) override;
    void hide_login_loading() override { ++m_loading_hidden; }

    // Completes every initialisation asked for so far.
    void complete_init(const std::string& code = "600000");
    // Sends a report through the latest login request's callback.
    void report(const std::string& code, const std::string& token = {});

    [[nodiscard]] const std::vector<std::string>& keys() const { return m_keys; }
    [[nodiscard]] const std::vector<std::chrono::milliseconds>& prewarm_timeouts() const { return m_prewarms; }
    [[nodiscard]] const std::vector<std::chrono::milliseconds>& token_timeouts() const { return m_token_timeouts; }
    // The page model of the latest login request.
    [[nodiscard]] const std::optional<LoginPageModel>& model() const { return m_model; }
    [[nodiscard]] int dismissals() const { return m_dismissals; }
    [[nodiscard]] int loading_hidden() const { return m_loading_hidden; }

private:
    EventLoop& m_loop;
    std::vector<std::string> m_keys;
    std::vector<Callback> m_pending_inits;
    std::vector<std::chrono::milliseconds> m_prewarms;
    std::vector<std::chrono::milliseconds> m_token_timeouts;
    std::optional<LoginPageModel> m_model;
    Callback m_callback;
    int m_dismissals{0};
    int m_loading_hidden{0};
};

} // namespace vz::test
