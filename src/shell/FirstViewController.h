#pragma once

#include "platform/services/StatisticsClient.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "shell/AppGlobals.h"
#include "shell/TransferRecord.h"
#include "shell/webDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vz {

class AppDelegate;
class tabBarController;

// The main page (tab 0): the service's home page in a web view kept to the home page and
// "login_tip" pages of the service. Its page asks here to download or play files, and hands
// over data for the download page and my page; every other address goes to the pushed web page
// or to sign-in. Magnet links from the rest of the app reach its page, held until the home page
// has loaded. Main loop only; it lives as long as the process.
class FirstViewController : public Screen, public web::WebViewDelegate, public webDelegate {
public:
    static constexpr const char* kClassName = "FirstViewController";

    struct Services {
        // Outlives every screen; its launch options hold a URL the app was opened with.
        AppDelegate& delegate;
        StatisticsClient& statistics;
    };

    FirstViewController(UiContext& ui, Services services);
    ~FirstViewController() override;

    // Reloads the home page.
    void go_home();
    // Hands the link to the page now, or holds it (replacing a held one) until the home page loads.
    void open_magnet(const std::string& link);
    void open_magnet_now(const std::string& link);
    void load_url(const std::string& url);
    void run_js(const std::string& script);
    void toast(const std::string& text);

    [[nodiscard]] bool home_loaded() const { return m_home_loaded; }
    [[nodiscard]] bool first_load_failed() const { return m_first_load_failed; }
    [[nodiscard]] web::WebView* mainWeb() const { return m_mainWeb.get(); }
    [[nodiscard]] const std::string& url_now() const { return m_url_now; }
    [[nodiscard]] const std::optional<std::string>& prepare_url() const { return m_prepare_url; }

    // webDelegate
    void onResult(bool success, const std::string& url) override;

    // Screen
    void view_did_load() override;
    void view_will_appear(bool animated) override;
    void view_will_disappear(bool animated) override;
    void view_will_layout_subviews() override;
    void prepare_for_segue(Segue& segue, const void* sender) override;

    // web::WebViewDelegate
    void decide_policy(const std::string& url, web::PolicyDecision decision) override;
    void did_finish_navigation() override;
    void did_fail_navigation(const web::WebError& error) override;
    void did_fail_provisional_navigation(const web::WebError& error) override;
    void did_receive_script_message(const web::ScriptMessage& message) override;

private:
    [[nodiscard]] tabBarController* shell() const;
    [[nodiscard]] const AppGlobals& globals() const;
    // Makes the record the current transfer; false (logged) when a big file cannot be served.
    bool take_transfer(const TransferRecord& record, bool keep_record_file);
    void download(const TransferRecord& record);

    Services m_services;
    std::unique_ptr<web::WebView> m_mainWeb;
    bool m_home_loaded{false};
    bool m_first_load_failed{false};
    std::string m_url_now;
    std::optional<std::string> m_prepare_url;

    // The current transfer, for the player segue.
    std::string m_filename;
    std::string m_this_url;
    std::int64_t m_filesize{0};
    std::string m_this_cookie;
    std::string m_play_session;
};

} // namespace vz
