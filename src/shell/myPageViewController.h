#pragma once

#include "platform/services/StatisticsClient.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "shell/AppGlobals.h"
#include "shell/scanDelegate.h"
#include "shell/webDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vz {

class Button;
class tabBarController;

// My page (tab 2): the service's "my_page" under a 40-point bar with the scan control. Its page
// signs out and in, opens the download list, cleans the cache and checks for updates through
// the bridge; other addresses go to the pushed web page. Main loop only; it lives as long as
// the process.
class myPageViewController : public Screen,
                             public web::WebViewDelegate,
                             public webDelegate,
                             public scanDelegate {
public:
    static constexpr const char* kClassName = "myPageViewController";
    static constexpr double kTopBarHeight = 40;

    struct Services {
        // The app delegate's values; they outlive every screen.
        const AppGlobals& globals;
        StatisticsClient& statistics;
        // The app's own temporary folder, which the cache clean-up empties.
        std::string temporary_folder;
        // Makes this page the delegate of the scanner that the "scan" segue made.
        std::function<void(Screen& scanner, std::weak_ptr<scanDelegate> delegate)> attach_scanner;
    };

    myPageViewController(UiContext& ui, Services services);
    ~myPageViewController() override;

    // Reloads the home page.
    void load_home();
    // Gives the configuration to the page now, or holds it until the page has loaded.
    void update_config(const std::string& data);
    void run_js(const std::string& script);
    void toast(const std::string& text);
    // Empties the temporary folder and tells how much it freed.
    void clean_all_temp();
    // The scan control's action.
    void onScan();

    [[nodiscard]] bool first_load_failed() const { return m_first_load_failed; }
    [[nodiscard]] bool home_loaded() const { return m_home_loaded; }
    [[nodiscard]] const std::string& home_url() const { return m_home_url; }
    [[nodiscard]] const std::optional<std::string>& config_str() const { return m_config_str; }
    [[nodiscard]] const std::string& jump_url() const { return m_jump_url; }
    [[nodiscard]] web::WebView* mainWeb() const { return m_mainWeb.get(); }
    [[nodiscard]] View* top_view() const { return m_top_view.get(); }
    [[nodiscard]] Button* scan_button() const { return m_scan_button.get(); }

    // webDelegate
    void onResult(bool success, const std::string& url) override;
    // scanDelegate
    void onResult(const std::string& text) override;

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
    void did_receive_script_message(const web::ScriptMessage& message) override;

private:
    [[nodiscard]] tabBarController* shell() const;

    Services m_services;
    std::unique_ptr<web::WebView> m_mainWeb;
    std::shared_ptr<EmbeddedView> m_mainWeb_place;
    std::shared_ptr<View> m_top_view;
    std::shared_ptr<Button> m_scan_button;
    std::string m_home_url;
    bool m_home_loaded{false};
    std::optional<std::string> m_config_str;
    std::string m_jump_url;
    // A navigation failed after it started, and none has finished since.
    bool m_first_load_failed{false};
};

// Whether the text is an absolute http or https URL with a host.
[[nodiscard]] bool is_web_address(const std::string& text);

} // namespace vz
