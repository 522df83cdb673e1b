#include "shell/tabBarController.h"

#include "base/Log.h"
#include "downloads/SecondViewController.h"
#include "downloads/tools.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "shell/FirstViewController.h"
#include "shell/ServiceClient.h"
#include "shell/myPageViewController.h"
#include "shell/webViewController.h"

namespace vz {

tabBarController::tabBarController(UiContext& ui, Services services,
                                   std::shared_ptr<FirstViewController> main_page,
                                   std::shared_ptr<SecondViewController> download_page,
                                   std::shared_ptr<myPageViewController> my_page)
    : TabScreen(ui, kClassName), m_services(std::move(services)), m_main_page(std::move(main_page)),
      m_download_page(std::move(download_page)), m_my_page(std::move(my_page)) {
    set_screens({m_main_page, m_download_page, m_my_page});
}

tabBarController::~tabBarController() = default;

void tabBarController::view_did_load() {
    // The pages after the first start loading at once, before their tabs are ever shown; the
    // main page loads as the selected tab.
    for (std::size_t index = 1; index < screens().size(); ++index) {
        screen_at(index)->load_view_if_needed();
    }
    get_start_time(m_services.service, m_services.globals, m_services.clock);

    log_line("网络tabbar init");
    m_prev_no_network = false;
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_services.reachability.set_change_callback([this, weak_self](int status) {
        if (auto self = weak_self.lock()) {
            on_reachability(status);
        }
    });
    m_services.reachability.start_monitoring();

    init_error_view();
    m_localServer = m_services.localServer;
}

void tabBarController::on_reachability(int status) {
    if (status == kNotReachable) {
        logf("网络不通：%d", status);
        m_prev_no_network = true;
        return;
    }
    if (m_prev_no_network) {
        m_prev_no_network = false;
        if (!home_has_loaded()) {
            refresh_main_page();
            log_line("重新加载页面");
        }
    }
    if (!m_services.globals.onekey_login_init) {
        init_onekey_login();
    }
    logf("网络正常：%d", status);
}

void tabBarController::get_start_time(ServiceClient& service, AppGlobals& globals, const Clock& clock) {
    service.get("client/get_time", [&globals, &clock](const ServiceReply& reply) {
        if (reply.error) {
            logf("err:::%s", reply.error->c_str());
            return;
        }
        logf("gettime:%s", reply.text.c_str());
        if (!reply.succeeded()) {
            return;
        }
        const auto since_boot = static_cast<std::int64_t>(tools::getLaunchSystemTime(clock));
        const std::int64_t server_time = ServiceClient::integer_value(reply.data()).value_or(0);
        globals.start_time = server_time - since_boot;
        logf("gettime_:%lld", static_cast<long long>(since_boot));
        logf("gettime_:%lld", static_cast<long long>(globals.start_time));
    });
}

void tabBarController::init_error_view() {
    const Rect frame = view().frame();
    const double width = frame.width();
    const double height = frame.height();

    m_error_warpper = std::make_shared<View>(frame);
    m_error_warpper->set_background_color(Color::white());
    m_error_warpper->set_hidden(true);

    auto label = std::make_shared<Label>(Rect{0, height / 2 - 50, width, 20});
    label->set_text("加载失败，请点击重试");
    label->set_font_size(15);
    label->set_text_color(Color::gray());
    label->set_alignment(TextAlignment::Center);
    m_error_warpper->add_subview(label);

    m_retry_btn = std::make_shared<Button>(ButtonType::System,
                                           Rect{width / 2 - 50, label->frame().y() + 50, 100, 25});
    m_retry_btn->set_title("重试");
    m_retry_btn->set_adjusts_font_size_to_fit_width(true);
    m_retry_btn->set_tint_color(Color::black());
    m_retry_btn->set_border(1, Color::black());
    m_retry_btn->set_corner_radius(2);
    m_retry_btn->set_clips_to_bounds(true);
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_retry_btn->add_target(this, "refresh_pages_clicked:", ControlEvent::TouchUpInside,
                            [this, weak_self](Control&) {
                                if (auto self = weak_self.lock()) {
                                    refresh_pages_clicked();
                                }
                            });
    m_error_warpper->add_subview(m_retry_btn);
    view().add_subview(m_error_warpper);
}

void tabBarController::refresh_main_page() {
    m_main_page->go_home();
    m_download_page->go_home();
    m_my_page->load_home();
}

bool tabBarController::home_has_loaded() const {
    return m_main_page->home_loaded();
}

void tabBarController::toast(const std::string& text) {
    Overlay::toast(ui(), view(), text);
}

void tabBarController::hide_retry_spinner() {
    if (auto spinner = m_retry_spinner.lock()) {
        spinner->hide(true);
    }
    m_retry_spinner.reset();
}

void tabBarController::show_error_view() {
    if (!m_error_warpper) {
        return;
    }
    hide_retry_spinner();
    m_retry_btn->set_hidden(false);
    m_error_warpper->set_hidden(false);
}

void tabBarController::hide_error_view() {
    if (!m_error_warpper) {
        return;
    }
    hide_retry_spinner();
    m_error_warpper->set_hidden(true);
}

bool tabBarController::error_view_shown() const {
    return m_error_warpper && !m_error_warpper->hidden();
}

void tabBarController::refresh_pages_clicked() {
    m_retry_btn->set_hidden(true);
    hide_retry_spinner();
    m_retry_spinner = Overlay::show(ui(), view(), true);
    refresh_main_page();
}

void tabBarController::update_parse_history(const std::string& data) {
    m_download_page->update_parse_history(data);
}

void tabBarController::update_config(const std::string& data) {
    m_my_page->update_config(data);
}

void tabBarController::home_open_magnet(const std::string& link) {
    set_selected_index(0);
    if (auto* page = dynamic_cast<FirstViewController*>(selected_screen())) {
        page->open_magnet(link);
    }
}

void tabBarController::open_down_list(const std::string& data) {
    set_selected_index(1);
    m_download_page->open_down_list(data);
}

void tabBarController::go_web_with_url(const std::string& url) {
    m_go_web_url = url;
    perform_segue("go_web", this);
}

void tabBarController::prepare_for_segue(Segue& segue, const void*) {
    if (segue.identifier != "go_web") {
        return;
    }
    if (auto* page = dynamic_cast<webViewController*>(segue.destination.get())) {
        auto self = std::static_pointer_cast<tabBarController>(shared_from_this());
        page->set_delegate(std::shared_ptr<webDelegate>(self, self.get()));
        page->set_url(m_go_web_url);
    }
}

void tabBarController::onResult(bool success, const std::string& url) {
    logf("onResult:%s", url.c_str());
    if (success) {
        refresh_main_page();
    }
}

OrientationMask tabBarController::supported_interface_orientations() const {
    return m_services.globals.isIpad ? OrientationMasks::All : OrientationMasks::Portrait;
}

void tabBarController::go_login() {
    // Until the one-click login kit is set up, sign-in goes through the web login page.
    go_web_with_url(m_services.globals.main_host + "login");
}

void tabBarController::init_onekey_login() {
    log_line("init_onekey_login: no one-click login kit in this build");
}

void tabBarController::check_update(bool show_result) {
    logf("check_update:%d", show_result ? 1 : 0);
}

void tabBarController::del_user_id_cookie(std::function<void()> completion) {
    (void)completion;
    log_line("del_user_id_cookie: sign-out is not available yet");
}

} // namespace vz
