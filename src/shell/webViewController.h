#pragma once

#include "platform/device/UrlOpener.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "shell/AppGlobals.h"
#include "shell/webDelegate.h"

#include <functional>
#include <memory>
#include <string>

namespace vz {

class Button;

// The pushed web page: a plain web page on the root navigation stack for the service pages
// that the tab pages do not keep. Its rules hand payment and messaging links to other apps,
// close the page on success or when asked to, and give login and registration pages of the
// service the device id. Main loop only.
class webViewController : public Screen, public web::WebViewDelegate {
public:
    static constexpr const char* kClassName = "webViewController";
    static constexpr double kBarHeight = 44;

    struct Services {
        // The app delegate's values; they outlive every screen.
        AppGlobals& globals;
        UrlOpener& opener;
        // Asks the service for its time again.
        std::function<void()> get_start_time;
    };

    webViewController(UiContext& ui, Services services);
    ~webViewController() override;

    // Set by the presenter before the page comes on screen.
    void set_url(std::string url) { m_url = std::move(url); }
    void set_delegate(std::weak_ptr<webDelegate> delegate) { m_delegate = std::move(delegate); }

    // Tells the delegate, then pops the page.
    void finish(bool success);
    void onBack();
    void load_url(const std::string& url);
    void run_js(const std::string& script);
    void toast(const std::string& text);

    // Screen
    void view_did_load() override;
    void view_will_appear(bool animated) override;
    void view_will_layout_subviews() override;
    // The back control.
    bool back_action() override {
        onBack();
        return true;
    }

    // web::WebViewDelegate
    void decide_policy(const std::string& url, web::PolicyDecision decision) override;
    void did_finish_navigation() override;

    [[nodiscard]] const std::string& url() const { return m_url; }
    [[nodiscard]] const std::weak_ptr<webDelegate>& delegate() const { return m_delegate; }
    [[nodiscard]] web::WebView* mainWeb() const { return m_mainWeb.get(); }
    [[nodiscard]] View* navigationBar() const { return m_navigationBar.get(); }
    [[nodiscard]] Button* back_button() const { return m_back_button.get(); }
    [[nodiscard]] const std::string& url_now() const { return m_url_now; }
    [[nodiscard]] bool is_success() const { return m_is_success; }

    // Whether a loaded page gets the device id: a service page (tested on the address as the
    // engine gives it) ending in "/login" or holding "/reg".
    [[nodiscard]] static bool wants_device_id(const std::string& url, const std::string& main_host);

private:
    void hand_over(const std::string& url, const std::string& missing_app_toast, bool counts_as_success);

    Services m_services;
    std::string m_url;
    std::weak_ptr<webDelegate> m_delegate;
    std::unique_ptr<web::WebView> m_mainWeb;
    std::shared_ptr<EmbeddedView> m_mainWeb_place;
    std::shared_ptr<View> m_navigationBar;
    std::shared_ptr<Button> m_back_button;
    std::string m_url_now;
    bool m_is_success{false};
};

// The address with its percent-escapes decoded, or the address as it is when they do not
// decode to UTF-8 text; the navigation rules of the pages read this form.
[[nodiscard]] std::string decoded_address(const std::string& url);

} // namespace vz
