/*
 * Tab shell over the main, download and my pages. On load it preloads the later tabs, asks the
 * service for its time, watches reachability and builds an error cover. A return of the network
 * reloads the pages if home never loaded, and sets up one-key login. Login shows the kit's page to
 * get a token, trades the token with the service for a sign-in cookie and stores that cookie in
 * the main page's web view. Any failure falls back to the web login page. m_sign_in_cookies
 * records which cookies sign-in stored, so they can be replaced or deleted later. Update checks
 * and page calls are forwarded here too, and async callbacks hold the controller weakly.
 */
#include "shell/tabBarController.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "downloads/tools.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "platform/web/ScriptBridge.h"
#include "shell/AuthPageTools.h"
#include "shell/BuildSettings.h"
#include "shell/FirstViewController.h"
#include "shell/SecondViewController.h"
#include "shell/ServiceClient.h"
#include "shell/myPageViewController.h"
#include "shell/webViewController.h"

namespace vz {
namespace {

// How long the kit may take to prepare its page ahead of use.
constexpr std::chrono::seconds kLoginPagePrewarmTimeout{4};
// How long the kit may take to produce a login token.
constexpr std::chrono::seconds kLoginTokenTimeout{3};

// Taps on the kit's page: close, change number, login, checkbox, agreement.
bool is_page_event(const std::string& code) {
    // Compares the code with each of the kit's five page-event codes; any other code gives false.
    for (const char* event : {LoginKit::kUserCancelled, LoginKit::kChangeNumberTapped, LoginKit::kLoginTapped,
                              LoginKit::kCheckboxTapped, LoginKit::kAgreementTapped}) {
        if (code == event) {
            return true;
        }
    }
    return false;
}

// The host of the service's base URL, in lower case: the sign-in cookie is this host's business.
std::string host_of(const std::string& main_host) {
    const std::optional<std::string> origin = web::origin_of(main_host);
    if (!origin) {
        // Without an origin the host is empty, and cookie_of_host then matches no cookie.
        return {};
    }
    // Skips past "://". A bracketed host keeps its brackets, so "[::1]:8080" gives "[::1]".
    std::string_view authority = std::string_view(*origin).substr(origin->find("://") + 3);
    if (authority.starts_with("[")) {
        return std::string(authority.substr(0, authority.find(']') + 1));
    }
    // "example.com:443" gives "example.com"; with no colon, rfind gives npos and the whole
    // authority is kept.
    return std::string(authority.substr(0, authority.rfind(':')));
}

// Whether the cookie goes with requests to the host: a host cookie of that very host, or a
// domain cookie of it or of a domain above it. Cookies of the sites that the pushed page opens
// are not the app's to touch.
bool cookie_of_host(const web::HttpCookie& cookie, const std::string& host) {
    if (host.empty()) {
        // An empty host matches nothing, so no cookie is treated as the service's.
        return false;
    }
    // Only the cookie's domain is lowered; the host is compared as given.
    const std::string domain = ascii_lower(cookie.domain);
    if (!domain.starts_with(".")) {
        return domain == host;
    }
    // For ".example.com" the parent is "example.com". Host "example.com" and "a.example.com"
    // match, "badexample.com" does not, and a lone "." gives an empty parent and no match.
    const std::string_view parent = std::string_view(domain).substr(1);
    return !parent.empty() && (host == parent || ends_with(host, domain));
}

// The sign-in reply's yes: true, 1, "1" or "true".
bool reads_as_yes(const Json& value) {
    // Floats, other integers such as 2, other strings and null all read as no.
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>() == 1;
    }
    return value.is_string() && (value.get<std::string>() == "1" || value.get<std::string>() == "true");
}

} // namespace

tabBarController::tabBarController(UiContext& ui, Services services,
                                   std::shared_ptr<FirstViewController> main_page,
                                   std::shared_ptr<SecondViewController> download_page,
                                   std::shared_ptr<myPageViewController> my_page)
    : TabScreen(ui, kClassName), m_services(std::move(services)), m_main_page(std::move(main_page)),
      m_download_page(std::move(download_page)), m_my_page(std::move(my_page)),
      m_sign_in_cookies(m_services.library_folder) {
    // This order fixes the tab indexes: 0 main, 1 download, 2 my page, which home_open_magnet and
    // open_down_list rely on.
    set_screens({m_main_page, m_download_page, m_my_page});
}

tabBarController::~tabBarController() = default;

void tabBarController::view_did_load() {
    // The pages after the first start loading at once, before their tabs are ever shown; the
    // main page loads as the selected tab.
    for (std::size_t index = 1; index < screens().size(); ++index) {
        screen_at(index)->load_view_if_needed();
    }
    // The reply fills globals.start_time later, on its own.
    get_start_time(m_services.service, m_services.globals, m_services.clock);

    log_line("网络tabbar init");
    m_prev_no_network = false;
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The callback is set before monitoring starts, so the first status is not missed.
    m_services.reachability.set_change_callback([this, weak_self](int status) {
        if (auto self = weak_self.lock()) {
            on_reachability(status);
        }
    });
    m_services.reachability.start_monitoring();

    init_error_view();
    // Copied once, after the error cover exists.
    m_localServer = m_services.localServer;
}

void tabBarController::on_reachability(int status) {
    // Losing the network is only noted; recovery is handled on the next reachable status.
    if (status == kNotReachable) {
        logf("网络不通：%d", status);
        m_prev_no_network = true;
        return;
    }
    if (m_prev_no_network) {
        m_prev_no_network = false;
        // Pages reload only if home never loaded before the network came back.
        if (!home_has_loaded()) {
            refresh_main_page();
            log_line("重新加载页面");
        }
    }
    // Until the kit's callback sets onekey_login_init, each reachable status calls
    // init_onekey_login again.
    if (!m_services.globals.onekey_login_init) {
        init_onekey_login();
    }
    logf("网络正常：%d", status);
}

void tabBarController::get_start_time(ServiceClient& service, AppGlobals& globals, const Clock& clock) {
    // globals and clock are captured by reference, so they must outlive the reply; no screen is
    // involved.
    service.get("client/get_time", [&globals, &clock](const ServiceReply& reply) {
        if (reply.error) {
            logf("err:::%s", reply.error->c_str());
            return;
        }
        logf("gettime:%s", log_excerpt(reply.text).c_str());
        if (!reply.succeeded()) {
            return;
        }
        const auto since_boot = static_cast<std::int64_t>(tools::getLaunchSystemTime(clock));
        // A missing or non-integer time reads as 0. Example: server 1000 and since_boot 40 give a
        // start_time of 960.
        const std::int64_t server_time = ServiceClient::integer_value(reply.data()).value_or(0);
        // A hostile time (INT64_MIN) saturates rather than wraps.
        globals.start_time = saturating_sub(server_time, since_boot);
        logf("gettime_:%lld", static_cast<long long>(since_boot));
        logf("gettime_:%lld", static_cast<long long>(globals.start_time));
    });
}

void tabBarController::init_error_view() {
    // Hidden until show_error_view.
    m_error_warpper = std::make_shared<View>();
    m_error_warpper->set_background_color(Color::white());
    m_error_warpper->set_hidden(true);

    m_error_label = std::make_shared<Label>();
    m_error_label->set_text("加载失败，请点击重试");
    m_error_label->set_font_size(15);
    m_error_label->set_text_color(Color::gray());
    m_error_label->set_alignment(TextAlignment::Center);
    m_error_warpper->add_subview(m_error_label);

    m_retry_btn = std::make_shared<Button>(ButtonType::System);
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
    // Laid out once here, and again on every layout pass.
    layout_error_view();
}

void tabBarController::layout_error_view() {
    if (!m_error_warpper) {
        return;
    }
    // It covers the pages and the tab bar whatever size the window takes.
    const Rect bounds = view().bounds();
    const double width = bounds.width();
    const double height = bounds.height();
    m_error_warpper->set_frame(bounds);
    // Label 50 above the middle; button 100 wide, centred, 50 below the label's top. In 375x812
    // that puts the label at y 356 and the button at x 137.5, y 406.
    m_error_label->set_frame({0, height / 2 - 50, width, 20});
    m_retry_btn->set_frame({width / 2 - 50, m_error_label->frame().y() + 50, 100, 25});
}

void tabBarController::view_will_layout_subviews() {
    // The base lays out the tabs first, so the cover is placed over them.
    TabScreen::view_will_layout_subviews();
    layout_error_view();
}

void tabBarController::refresh_main_page() {
    // All three pages reload, not just the main one.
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
    // The spinner may already have gone; the weak reference is cleared either way.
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
    // Brings back the retry button that refresh_pages_clicked hid.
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
    // The button hides while the spinner shows; the cover stays until show_error_view or
    // hide_error_view is called.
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
    // Selecting tab 0 first makes selected_screen the main page; the cast guards against anything
    // else.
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
    // Kept for prepare_for_segue, which hands it to the web page.
    m_go_web_url = url;
    perform_segue("go_web", this);
}

void tabBarController::prepare_for_segue(Segue& segue, const void*) {
    if (segue.identifier != "go_web") {
        return;
    }
    if (auto* page = dynamic_cast<webViewController*>(segue.destination.get())) {
        // The aliasing constructor: the delegate pointer shares ownership of this controller,
        // which is itself the webDelegate.
        auto self = std::static_pointer_cast<tabBarController>(shared_from_this());
        page->set_delegate(std::shared_ptr<webDelegate>(self, self.get()));
        page->set_url(m_go_web_url);
    }
}

void tabBarController::onResult(bool success, const std::string& url) {
    logf("onResult:%s", log_excerpt(url).c_str());
    // Only a success reloads the pages.
    if (success) {
        refresh_main_page();
    }
}

OrientationMask tabBarController::supported_interface_orientations() const {
    return m_services.globals.isIpad ? OrientationMasks::All : OrientationMasks::Portrait;
}

void tabBarController::go_login() {
    // support_onekey_login is set only by onekey_login_check_env, after the kit has been set up.
    if (m_services.globals.support_onekey_login) {
        onekey_login();
    } else {
        normal_login();
    }
}

void tabBarController::normal_login() {
    go_web_with_url(m_services.globals.main_host + "login");
}

void tabBarController::init_onekey_login() {
    LoginKit& kit = m_services.login_kit;
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // kit is captured by reference. Once the screen is alive, the flag and environment check
    // follow whatever the result holds.
    kit.init_with_key(BuildSettings::login_kit_key(), [this, weak_self, &kit](const LoginKitResult& result) {
        logf("设置秘钥结果：%s,,版本：%s", result.description().c_str(), kit.version().c_str());
        auto self = weak_self.lock();
        if (!self) {
            return;
        }
        m_services.globals.onekey_login_init = true;
        onekey_login_check_env();
    });
}

void tabBarController::onekey_login_check_env() {
    m_services.globals.support_onekey_login = true;
    // The prewarm result is only logged.
    m_services.login_kit.accelerate_login_page(kLoginPagePrewarmTimeout, [](const LoginKitResult& result) {
        logf("为后面授权页拉起加个速，加速结果：%s", result.description().c_str());
    });
}

void tabBarController::hide_login_spinner() {
    if (auto spinner = m_login_spinner.lock()) {
        spinner->hide(true);
    }
    m_login_spinner.reset();
}

void tabBarController::onekey_login() {
    hide_login_spinner();
    // The spinner covers the time until the kit reports its page shown, or fails.
    m_login_spinner = Overlay::show(ui(), view(), true);
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The page's "other account" button runs normal_login_clicked through the weakly held screen.
    LoginPageModel model = AuthPageTools::buildFullScreenPortraitModelWithButton1Title(
        "其他账号登陆/注册", this, AuthPageTools::Selector{"normal_login_clicked", [this, weak_self] {
                                                           if (auto self = weak_self.lock()) {
                                                               normal_login_clicked();
                                                           }
                                                       }},
        m_services.globals.main_host);
    m_services.login_kit.get_login_token(*this, std::move(model), kLoginTokenTimeout,
                                         [this, weak_self](const LoginKitResult& result) {
                                             if (auto self = weak_self.lock()) {
                                                 on_login_kit_result(result);
                                             }
                                         });
}

void tabBarController::on_login_kit_result(const LoginKitResult& result) {
    // Checked in order: page shown, page taps, token success; every other code counts as a
    // failure.
    const std::string& code = result.resultCode;
    if (code == LoginKit::kPageShown) {
        logf("授权页拉起成功回调：%s", result.description().c_str());
        hide_login_spinner();
        return;
    }
    if (is_page_event(code)) {
        logf("页面点击事件回调：%s", result.description().c_str());
        return;
    }
    if (code == LoginKit::kTokenSuccess) {
        logf("获取LoginToken成功回调：%s", result.description().c_str());
        std::weak_ptr<Screen> weak_self = weak_from_this();
        // The token is copied into the posted task, and the cookie exchange runs from the loop.
        ui().loop().post([this, weak_self, token = result.token] {
            if (auto self = weak_self.lock()) {
                login_token_get_cookie(token);
            }
        });
        return;
    }
    logf("获取LoginToken或拉起授权页失败回调：%s", result.description().c_str());
    // Failure hides the spinner, closes the kit's page and falls back to the web login.
    hide_login_spinner();
    m_services.login_kit.dismiss_login_page(true);
    normal_login();
}

void tabBarController::normal_login_clicked() {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The web login opens only in the dismissal's completion, after the kit's page has gone.
    m_services.login_kit.dismiss_login_page(true, [this, weak_self] {
        if (auto self = weak_self.lock()) {
            normal_login();
        }
    });
}

void tabBarController::login_token_get_cookie(const std::string& token) {
    // std::map keeps the keys sorted, so the form and its logged copy list them in the same order.
    std::map<std::string, std::string> parameters{
        {"platform", "ios"},
        {"ver", tools::getLocalAppVersion()},
        {"token", token},
        {"d", m_services.globals.device_id_string()},
        {"p", ""},
    };
    // The token signs the user in: the log shows only that there was one.
    std::map<std::string, std::string> logged = parameters;
    logged["token"] = masked_secret(token);
    logf("login_token_get_cookie_req:%s", Json(logged).dump().c_str());
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_services.service.post_form("client/onekey_login", parameters,
                                 [this, weak_self, token](const ServiceReply& reply) {
                                     if (auto self = weak_self.lock()) {
                                         on_login_reply(token, reply);
                                     }
                                 });
}

namespace {

// Hides the value of every "user_id" in the value, at any depth: the sign-in cookie.
void mask_cookies(Json& value) {
    // Recurses through arrays and objects; other values are left as they are.
    if (value.is_array()) {
        for (Json& element : value) {
            mask_cookies(element);
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    for (auto& [key, member] : value.items()) {
        if (key != "user_id") {
            mask_cookies(member);
            continue;
        }
        // A non-string user_id is dumped and masked whole. A string "user_id=abc" keeps "user_id="
        // and masks only "abc".
        const std::string cookie = member.is_string() ? member.get<std::string>() : member.dump();
        const auto equals = member.is_string() ? cookie.find('=') : std::string::npos;
        member = equals == std::string::npos
                     ? masked_secret(cookie)
                     : cookie.substr(0, equals + 1) + masked_secret(cookie.substr(equals + 1));
    }
}

// The reply for the log, with the sign-in cookie's value masked whatever the reply's shape.
std::string loggable_login_reply(const ServiceReply& reply) {
    if (!reply.json) {
        // Text that does not parse (JSON with bytes after it, say) may still hold the cookie.
        return masked_secret(reply.text);
    }
    // A copy, so the reply itself is not masked.
    Json shown = *reply.json;
    mask_cookies(shown);
    return log_excerpt(shown.dump());
}

// The text of a JSON string, or nothing for any other value.
std::optional<std::string> text_of(const Json& object, const char* key) {
    const auto found = object.find(key);
    // A non-string value counts as absent, so a numeric user_id is treated as missing.
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

void tabBarController::on_login_reply(const std::string& token, const ServiceReply& reply) {
    LoginKit& kit = m_services.login_kit;
    if (reply.error) {
        logf("err:::%s", reply.error->c_str());
        // Without this the kit's page keeps its indicator and can neither retry nor be left.
        kit.hide_login_loading();
        return;
    }
    logf("re_size:%zu", reply.size);
    // The kit's loading indicator goes in every outcome below.
    kit.hide_login_loading();
    logf("login_token_get_cookie_resp:%s--%s", masked_secret(token).c_str(), loggable_login_reply(reply).c_str());

    // The fallback shows a toast, closes the kit's page and opens the web login.
    const auto fail_to_web_login = [this, &kit] {
        toast("一键登陆失败，请使用账号密码登陆");
        kit.dismiss_login_page(true);
        normal_login();
    };
    const std::optional<std::int64_t> code = reply.code();
    // A reply with no code takes the fallback.
    if (!code) {
        fail_to_web_login();
        return;
    }
    // Code 2 shows the service's msg and leaves the kit's page open; a missing msg gives an empty
    // toast.
    if (*code == 2) {
        const Json& object = *reply.json;
        const auto msg = object.find("msg");
        toast(msg == object.end() ? "" : msg->is_string() ? msg->get<std::string>() : msg->dump());
        return;
    }
    // Any other code except 1 falls back to the web login without a toast.
    if (*code != 1) {
        kit.dismiss_login_page(true);
        normal_login();
        return;
    }
    // Non-object data becomes an empty object, so every lookup below finds nothing.
    const Json data = reply.data().is_object() ? reply.data() : Json::object();
    const auto created = data.find("mobile_created");
    // Without mobile_created no cookie is set; the user goes on to next_url or the web login.
    const bool mobile_created = created != data.end() && reads_as_yes(*created);
    if (!mobile_created) {
        kit.dismiss_login_page(true);
        const std::string next_url = text_of(data, "next_url").value_or("");
        // Without a page to continue on, the web login page is the way left.
        if (next_url.empty()) {
            normal_login();
        } else {
            go_web_with_url(next_url);
        }
        return;
    }
    const std::optional<std::string> user_id = text_of(data, "user_id");
    const std::optional<std::string> ck_host = text_of(data, "ck_host");
    // A reply that carries no usable cookie has not signed anyone in: no welcome for it.
    if (!user_id || !ck_host || user_id->find('=') == std::string::npos || user_id->starts_with("=")) {
        fail_to_web_login();
        return;
    }
    // A cookie that expires at once would sign the user out again, however welcome the toast:
    // without a lifetime the cookie lasts the session.
    const auto expire = data.find("expire_time");
    std::optional<std::int64_t> expire_time =
        expire == data.end() ? std::nullopt : ServiceClient::integer_value(*expire);
    if (!expire_time || *expire_time <= 0) {
        log_line("sign-in reply without a usable expire_time: the cookie lasts the session");
        expire_time.reset();
    }
    kit.dismiss_login_page(true);
    // refresh_pages is true, so the pages reload once the cookie is stored.
    set_user_id_cookie(*user_id, *ck_host, expire_time, true);
    toast("欢迎回来！");
}

web::CookieStore* tabBarController::cookie_store() const {
    // Cookies live in the main page's web view; with no web view every cookie call does nothing.
    web::WebView* web = m_main_page->mainWeb();
    return web ? &web->cookie_store() : nullptr;
}

void tabBarController::set_user_id_cookie(const std::string& cookie, const std::string& domain,
                                          std::optional<std::int64_t> expire, bool refresh_pages) {
    // Split at the first '=': "a=b=c" gives name "a" and value "b=c".
    const auto equals = cookie.find('=');
    web::CookieStore* store = cookie_store();
    if (equals == std::string::npos || !store) {
        return;
    }
    web::HttpCookie new_cookie;
    new_cookie.name = cookie.substr(0, equals);
    new_cookie.value = cookie.substr(equals + 1);
    new_cookie.domain = domain;
    new_cookie.path = "/";
    if (expire) {
        // A lifetime beyond the last date a cookie can carry stops there.
        const std::int64_t now = m_services.clock.now_ms() / 1000;
        new_cookie.expires =
            *expire > web::kLatestCookieExpiry - now ? web::kLatestCookieExpiry : now + *expire;
    }

    std::weak_ptr<Screen> weak_self = weak_from_this();
    // Looks up the store again when run, since the screen may be gone by then.
    auto store_new = [this, weak_self, new_cookie, refresh_pages] {
        auto self = weak_self.lock();
        web::CookieStore* target = self ? cookie_store() : nullptr;
        if (!target) {
            return;
        }
        target->set_cookie(new_cookie, [this, weak_self, refresh_pages] {
            if (auto alive = weak_self.lock(); alive && refresh_pages) {
                refresh_main_page();
            }
        });
    };
    store->get_all_cookies([this, weak_self, new_cookie, store_new](std::vector<web::HttpCookie> cookies) {
        auto self = weak_self.lock();
        web::CookieStore* target = self ? cookie_store() : nullptr;
        if (!target) {
            return;
        }
        // The first cookie of the name that goes to the service, and those that sign-in stored
        // under domains of their own: the service may name any domain, and a copy left there
        // would keep the user signed in on its pages.
        const std::string host = host_of(m_services.globals.main_host);
        std::vector<web::HttpCookie> replaced;
        bool first_of_host_seen = false;
        for (const web::HttpCookie& old : cookies) {
            if (old.name != new_cookie.name) {
                continue;
            }
            // Of the cookies with the new one's name, only the first that goes to the service's
            // host is replaced. Others are replaced only if sign-in recorded them.
            const bool first_of_host = !first_of_host_seen && cookie_of_host(old, host);
            first_of_host_seen = first_of_host_seen || first_of_host;
            if (first_of_host || m_sign_in_cookies.contains(old)) {
                replaced.push_back(old);
            }
        }
        for (const web::HttpCookie& old : replaced) {
            m_sign_in_cookies.remove(old);
        }
        // Noted before it is stored, so that no stored sign-in cookie goes unnoted.
        m_sign_in_cookies.add(new_cookie);
        if (replaced.empty()) {
            store_new();
            return;
        }
        // A shared count of deletions still due. With 2 replaced it starts at 2, and the new
        // cookie is stored when the second deletion completes.
        auto pending = std::make_shared<std::size_t>(replaced.size());
        for (const web::HttpCookie& old : replaced) {
            target->delete_cookie(old, [pending, store_new] {
                if (--*pending == 0) {
                    store_new();
                }
            });
        }
    });
}

void tabBarController::del_user_id_cookie(std::function<void()> completion) {
    web::CookieStore* store = cookie_store();
    // With no store, completion is never called.
    if (!store) {
        return;
    }
    std::weak_ptr<Screen> weak_self = weak_from_this();
    store->get_all_cookies([this, weak_self, completion = std::move(completion)](std::vector<web::HttpCookie> cookies) {
        auto self = weak_self.lock();
        web::CookieStore* target = self ? cookie_store() : nullptr;
        if (!target) {
            return;
        }
        const std::string host = host_of(m_services.globals.main_host);
        for (const web::HttpCookie& cookie : cookies) {
            // Deletes every "user_id" cookie of the service's host or recorded by sign-in.
            // completion runs once per deletion, and never if none match.
            if (cookie.name == "user_id" && (cookie_of_host(cookie, host) || m_sign_in_cookies.contains(cookie))) {
                m_sign_in_cookies.remove(cookie);
                target->delete_cookie(cookie, completion);
            }
        }
    });
}

void tabBarController::check_update(bool show_result) {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The reply is handled only if the controller is still alive.
    m_services.service.post("client/check_update", {}, [this, weak_self, show_result](const ServiceReply& reply) {
        if (auto self = weak_self.lock()) {
            on_update_reply(show_result, reply);
        }
    });
}

void tabBarController::on_update_reply(bool show_result, const ServiceReply& reply) {
    if (reply.error) {
        logf("err:::%s", reply.error->c_str());
        return;
    }
    const std::optional<std::int64_t> code = reply.code();
    // Outside text: the line carries excerpts, and the parsed object shows as the text it came from.
    const std::string excerpt = log_excerpt(reply.text);
    logf("更新：：%s,::::%s,%lld", excerpt.c_str(), reply.json ? excerpt.c_str() : "(null)",
         static_cast<long long>(code.value_or(0)));
    // A reply with no code is dropped silently.
    if (!code) {
        return;
    }
    if (*code != 1) {
        // "Already latest" is toasted only when the caller asked for a shown result.
        if (show_result) {
            toast("当前已是最新版本！");
        }
        return;
    }
    const Json data = reply.data().is_object() ? reply.data() : Json::object();
    std::string extra;
    if (const auto msg = data.find("msg"); msg != data.end()) {
        extra = msg->is_string() ? msg->get<std::string>() : msg->dump();
    }
    // A non-string go_url is absent, and the confirm button then opens nothing.
    const std::optional<std::string> go_url = text_of(data, "go_url");
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The alert is built and presented from the loop, on a controller that is still alive.
    ui().loop().post([this, weak_self, extra, go_url] {
        auto self = weak_self.lock();
        if (!self) {
            return;
        }
        auto alert = std::make_shared<AlertScreen>(ui(), "更新提示", "检测到新版本，是否立即跳转到下载地址？\n" + extra);
        UrlOpener& opener = m_services.url_opener;
        // opener is captured by reference, so it must outlive the alert.
        alert->add_action("确定", AlertActionStyle::Default, [&opener, go_url] {
            // Only web addresses: the desktop's handler would also open files and run apps.
            const std::string scheme = go_url ? url_scheme(*go_url) : std::string();
            if (scheme != "http" && scheme != "https") {
                logf("update link not opened: %s", log_excerpt(go_url.value_or("(null)")).c_str());
                return;
            }
            opener.open(*go_url);
        });
        // Cancel only closes the alert.
        alert->add_action("取消", AlertActionStyle::Cancel);
        present(alert, true);
    });
}

} // namespace vz
