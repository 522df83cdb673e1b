#pragma once

#include "platform/http/HttpClient.h"
#include "platform/services/LoginKit.h"

#include <memory>
#include <optional>
#include <string>

namespace vz {

class StandInLoginPage;
class UiContext;

// The login kit on Linux, where no carrier kit exists: it asks the carrier's gateway (the
// stand-in service's "carrier/token") for the masked number and a one-time token, then shows
// its own login page built from the app's page model. No carrier URL means no cellular data,
// and a gateway that does not answer within the time-out counts the same: a failure code, with
// no page.
class StandInLoginKit final : public LoginKit {
public:
    StandInLoginKit(UiContext& ui, http::HttpClient& http, std::string carrier_url);
    ~StandInLoginKit() override;
    StandInLoginKit(const StandInLoginKit&) = delete;
    StandInLoginKit& operator=(const StandInLoginKit&) = delete;

    void init_with_key(const std::string& key, Callback completion) override;
    [[nodiscard]] std::string version() const override { return "1.0 (stand-in)"; }
    void accelerate_login_page(std::chrono::milliseconds timeout, Callback completion) override;
    void get_login_token(Screen& over, LoginPageModel model, std::chrono::milliseconds timeout,
                         Callback callback) override;
    void dismiss_login_page(bool animated, Task completion = {}) override;
    void hide_login_loading() override;

    // The page while it is up.
    [[nodiscard]] StandInLoginPage* page() const { return m_page.get(); }

private:
    using Answer = std::function<void(LoginKitResult result, std::string number)>;

    void report(const Callback& callback, LoginKitResult result);
    void report_to_page(const char* code, std::string msg = {});
    void fetch(Answer answer);
    void cancel_fetch();
    void show_page(const std::weak_ptr<Screen>& over, LoginPageModel model, const std::string& number);
    void login_tapped();

    UiContext& m_ui;
    http::HttpClient& m_http;
    std::string m_carrier_url;
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};
    std::shared_ptr<StandInLoginPage> m_page;
    Callback m_callback;
    std::chrono::milliseconds m_timeout{0};
    // The gateway's token for the page on screen, until the login button hands it out.
    std::string m_token;
    std::optional<http::TransferId> m_transfer;
    Timer m_timer;
};

} // namespace vz
