#pragma once

#include "base/Clock.h"
#include "platform/device/ReachabilityMonitor.h"
#include "platform/device/UrlOpener.h"
#include "platform/services/LoginKit.h"
#include "platform/ui/TabScreen.h"
#include "shell/AppGlobals.h"
#include "shell/DownloadPageShell.h"
#include "shell/SignInCookies.h"
#include "shell/webDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vz {

class Button;
class FirstViewController;
class Label;
class Overlay;
class SecondViewController;
class ServiceClient;
struct ServiceReply;
class myPageViewController;
class webServer;

// The tab bar screen under the root navigation stack: tab 0 the main page, tab 1 the download
// page, tab 2 my page. It starts the pages, reloads them together, shows the retry view and
// toasts, forwards page data by tab index, opens service pages in the pushed web page, watches
// reachability and fetches the server time. Main loop only; it lives as long as the process.
class tabBarController : public TabScreen, public DownloadPageShell, public webDelegate {
public:
    static constexpr const char* kClassName = "tabBarController";

    struct Services {
        // Outlive the shell: the app delegate's values and the shell's own services.
        AppGlobals& globals;
        ServiceClient& service;
        ReachabilityMonitor& reachability;
        const Clock& clock;
        std::weak_ptr<webServer> localServer;
        // The one-click phone-number login, and where update links are handed to the system.
        LoginKit& login_kit;
        UrlOpener& url_opener;
        // Where the places of the sign-in cookies are kept.
        std::string library_folder;
    };

    tabBarController(UiContext& ui, Services services, std::shared_ptr<FirstViewController> main_page,
                     std::shared_ptr<SecondViewController> download_page,
                     std::shared_ptr<myPageViewController> my_page);
    ~tabBarController() override;

    // Reloads all three pages: the main page, the download page, then my page.
    void refresh_main_page();
    // Whether the main page's home page has finished loading since its last reload.
    [[nodiscard]] bool home_has_loaded() const;
    // A text toast over the shell, gone 1.5 s later.
    void toast(const std::string& text);
    void show_error_view();
    void hide_error_view();
    void refresh_pages_clicked();
    // Whether the retry view is up.
    [[nodiscard]] bool error_view_shown() const;

    // Forwarding between the pages.
    void update_parse_history(const std::string& data);
    void update_config(const std::string& data);
    void open_down_list(const std::string& data);
    // Opens the URL in the pushed web page, whose result comes back to onResult.
    void go_web_with_url(const std::string& url);

    // Sign-in: the one-click login kit when it is set up, else the service's web login page.
    void go_login();
    void init_onekey_login();
    void onekey_login_check_env();
    void normal_login();
    void onekey_login();
    void normal_login_clicked();
    // Exchanges the kit's token for the sign-in cookie at the service.
    void login_token_get_cookie(const std::string& token);
    // Stores the cookie "name=value" for the domain, expiring in expire seconds (without them,
    // with the session), in place of the first cookie of that name of the service's host and of
    // every one of that name that sign-in stored before, wherever; then, when refresh_pages,
    // reloads the pages.
    void set_user_id_cookie(const std::string& cookie, const std::string& domain,
                            std::optional<std::int64_t> expire, bool refresh_pages);
    // Sign-out: deletes every "user_id" cookie of the service's host and every one that sign-in
    // stored, wherever; the completion runs once per deleted cookie.
    void del_user_id_cookie(std::function<void()> completion);
    // Asks the service for a newer version; show_result also tells the user when there is none.
    void check_update(bool show_result);

    // Asks the service for its time and sets start_time from the answer.
    static void get_start_time(ServiceClient& service, AppGlobals& globals, const Clock& clock);

    // DownloadPageShell
    [[nodiscard]] std::shared_ptr<webServer> localServer() const override { return m_localServer.lock(); }
    void home_open_magnet(const std::string& link) override;

    // webDelegate
    void onResult(bool success, const std::string& url) override;

    // Screen
    void view_did_load() override;
    void view_will_layout_subviews() override;
    void prepare_for_segue(Segue& segue, const void* sender) override;
    [[nodiscard]] bool should_autorotate() const override { return m_services.globals.isIpad; }
    [[nodiscard]] OrientationMask supported_interface_orientations() const override;
    [[nodiscard]] InterfaceOrientation preferred_interface_orientation_for_presentation() const override {
        return InterfaceOrientations::Portrait;
    }
    [[nodiscard]] StatusBarStyle preferred_status_bar_style() const override {
        return StatusBarStyle::LightContent;
    }

    // Keeps what the shell's services live in for as long as the shell.
    void keep_alive(std::shared_ptr<void> owner) { m_kept = std::move(owner); }

    [[nodiscard]] FirstViewController& main_page() const { return *m_main_page; }
    [[nodiscard]] SecondViewController& download_page() const { return *m_download_page; }
    [[nodiscard]] myPageViewController& my_page() const { return *m_my_page; }
    [[nodiscard]] bool prev_no_network() const { return m_prev_no_network; }
    [[nodiscard]] View* error_warpper() const { return m_error_warpper.get(); }
    [[nodiscard]] Button* retry_btn() const { return m_retry_btn.get(); }

private:
    void init_error_view();
    void layout_error_view();
    void on_reachability(int status);
    void hide_retry_spinner();
    void hide_login_spinner();
    void on_login_kit_result(const LoginKitResult& result);
    void on_login_reply(const std::string& token, const ServiceReply& reply);
    void on_update_reply(bool show_result, const ServiceReply& reply);
    [[nodiscard]] web::CookieStore* cookie_store() const;

    Services m_services;
    std::shared_ptr<FirstViewController> m_main_page;
    std::shared_ptr<SecondViewController> m_download_page;
    std::shared_ptr<myPageViewController> m_my_page;
    std::weak_ptr<webServer> m_localServer;
    bool m_prev_no_network{false};
    std::string m_go_web_url;
    std::shared_ptr<View> m_error_warpper;
    std::shared_ptr<Label> m_error_label;
    std::shared_ptr<Button> m_retry_btn;
    // The spinner of the retry in progress, so that exactly that overlay goes when it ends.
    std::weak_ptr<Overlay> m_retry_spinner;
    // The spinner shown while the login kit brings up its page.
    std::weak_ptr<Overlay> m_login_spinner;
    std::shared_ptr<void> m_kept;
    // The cookies sign-in stored, also those of domains beside the service's.
    SignInCookies m_sign_in_cookies;
};

} // namespace vz
