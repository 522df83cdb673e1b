/*
 * Runs the pushed web page: it builds a navigation bar with a back button above a page web view,
 * loads the presenter's URL each time the page appears, and sends every navigation through
 * decide_policy. decide_policy records the decoded address, hands payment and messaging links to
 * the URL opener, and on closing addresses cancels the load and calls finish. finish reports to
 * the weakly held delegate and then pops the page. When a service login or registration page
 * finishes loading, the device id is passed to it through script.
 */
#include "shell/webViewController.h"

#include "base/Log.h"
#include "base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "platform/web/ScriptText.h"
#include "shell/PageWebView.h"

#include <cmath>

namespace vz {

std::string decoded_address(const std::string& url) {
    return remove_percent_encoding(url).value_or(url);
}

webViewController::webViewController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(std::move(services)) {}

webViewController::~webViewController() = default;

void webViewController::view_did_load() {
    m_navigationBar = std::make_shared<View>();
    m_navigationBar->set_class_name("NavigationBar");
    m_navigationBar->set_background_color(Color{0.97, 0.97, 0.97, 1});
    m_back_button = std::make_shared<Button>(ButtonType::System, Rect{0, 0, 60, kBarHeight});
    m_back_button->set_title("返回");
    // The tap handler captures this, but it only acts while weak_self still locks, so a late tap
    // after the screen is gone does nothing.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_back_button->add_target(this, "onBack:", ControlEvent::TouchUpInside, [this, weak_self](Control&) {
        if (auto self = weak_self.lock()) {
            onBack();
        }
    });
    m_navigationBar->add_subview(m_back_button);
    view().add_subview(m_navigationBar);

    auto self = std::static_pointer_cast<webViewController>(shared_from_this());
    // This aliasing pointer shares ownership with the screen while pointing at its
    // web-view-delegate base.
    m_mainWeb = make_page_web_view(m_services.globals, SwipeGestures::On,
                                   std::shared_ptr<web::WebViewDelegate>(self, self.get()), "web page");
    // Lays out once now so the web view has its frame before the first layout pass.
    view_will_layout_subviews();

    m_is_success = false;
    // A start_time of 0 means the server time is not known yet; the fetch runs only when a
    // callback was given.
    if (m_services.globals.start_time == 0 && m_services.get_start_time) {
        m_services.get_start_time();
    }
}

void webViewController::view_will_appear(bool animated) {
    Screen::view_will_appear(animated);
    // The presenter's URL is loaded again on every appearance, not only the first.
    load_url(m_url);
}

void webViewController::view_will_layout_subviews() {
    const Rect safe = view().safe_area_layout_frame();
    m_navigationBar->set_frame({safe.x(), safe.y(), safe.width(), kBarHeight});
    // The web view starts below the floored bar height and takes the rest of the safe area, e.g. a
    // safe height of 700 gives it 656.
    const double bar = std::floor(m_navigationBar->frame().height());
    if (m_mainWeb) {
        m_mainWeb->set_frame(web::Rect{safe.x(), safe.y() + bar, safe.width(), safe.height() - bar});
    }
}

void webViewController::load_url(const std::string& url) {
    if (m_mainWeb) {
        m_mainWeb->load(url);
    }
}

void webViewController::run_js(const std::string& script) {
    if (m_mainWeb) {
        m_mainWeb->evaluate_script(script);
    }
}

void webViewController::toast(const std::string& text) {
    Overlay::toast(ui(), view(), text);
}

void webViewController::onBack() {
    finish(m_is_success);
}

void webViewController::finish(bool success) {
    // Holds a strong reference so the screen survives the delegate call and its own pop.
    auto protector = shared_from_this();
    if (auto presenter = m_delegate.lock()) {
        presenter->onResult(success, m_url_now);
    }
    if (auto* navigation = navigation_screen()) {
        navigation->pop_screen(*this, true);
    }
}

bool webViewController::wants_device_id(const std::string& url, const std::string& main_host) {
    if (main_host.empty() || !url.starts_with(main_host)) {
        return false;
    }
    // For example, "<host>/a/login" qualifies but "<host>/login?x=1" does not, while any "/reg"
    // anywhere in the address does.
    return ends_with(url, "/login") || url.find("/reg") != std::string::npos;
}

void webViewController::did_finish_navigation() {
    if (!m_mainWeb) {
        return;
    }
    const std::string current = m_mainWeb->url();
    if (wants_device_id(current, m_services.globals.main_host)) {
        run_js("revovav.set_user_did(" + web::js_string_literal(m_services.globals.device_id_string()) + ")");
    }
}

void webViewController::hand_over(const std::string& url, const std::string& missing_app_toast,
                                  bool counts_as_success) {
    if (m_services.opener.can_open(url)) {
        // The raw URL is opened, not the decoded form the rules tested.
        m_services.opener.open(url);
        if (counts_as_success) {
            // Success is only ever set here, never cleared, and onBack reports it.
            m_is_success = true;
        }
    } else {
        toast(missing_app_toast);
    }
}

void webViewController::decide_policy(const std::string& url, web::PolicyDecision decision) {
    auto protector = shared_from_this();
    const std::string address = decoded_address(url);
    m_url_now = address;
    // Payment links count as success; messaging links do not. Both let the navigation go on after
    // being handed over.
    if (address.starts_with("alipay://") || address.starts_with("weixin://")) {
        hand_over(url, address.starts_with("alipay") ? "请先安装支付宝后再试！" : "请先安装微信后再试！", true);
        decision.decide(web::NavigationPolicy::Allow);
    } else if (address.starts_with("mqqapi://")) {
        hand_over(url, "请先安装手机QQ！", false);
        decision.decide(web::NavigationPolicy::Allow);
    } else if (ends_with(address, "/login_success")) {
        // The navigation is cancelled before finishing, so the closing page never loads.
        decision.decide(web::NavigationPolicy::Cancel);
        finish(true);
    } else if (ends_with(address, "/close_web")) {
        decision.decide(web::NavigationPolicy::Cancel);
        finish(false);
    } else if (address == m_services.globals.main_host) {
        decision.decide(web::NavigationPolicy::Cancel);
        finish(true);
    } else {
        decision.decide(web::NavigationPolicy::Allow);
    }
}

} // namespace vz
