/*
 * Runs the my-page tab: a white bar with the scan button above a page web view that loads the
 * host's "my_page". A configuration given before the page has loaded waits in m_config_str and is
 * replayed in did_finish_navigation. Every navigation other than the home address is cancelled and
 * routed: logout deletes the user-id cookie and then refreshes the main page, login addresses open
 * sign-in, and the rest go through the "go_web" segue with m_jump_url. Scanned text comes back
 * through onResult and opens only if is_web_address accepts it; "action" bridge messages drive
 * update checks, the download list and cache cleaning.
 */
#include "shell/myPageViewController.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/FFileTool.h"
#include "downloads/tools.h"
#include "platform/device/UrlOpener.h"
#include "platform/ui/Button.h"
#include "platform/ui/UiContext.h"
#include "platform/web/ScriptText.h"
#include "shell/PageWebView.h"
#include "shell/tabBarController.h"
#include "shell/webViewController.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace vz {
namespace {

constexpr const char* kPageName = "my_page";
constexpr const char* kNotWebAddressToast = "二维码不是网址";

// A JSON string is passed as its text; any other value as its serialized JSON.
std::string data_text(const Json& data) {
    return data.is_string() ? data.get<std::string>() : data.dump();
}

} // namespace

bool is_web_address(const std::string& text) {
    const std::string scheme = url_scheme(text);
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    const std::string_view rest = std::string_view(text).substr(scheme.size() + 1);
    if (!rest.starts_with("//") || rest.size() < 3 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#') {
        return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

myPageViewController::myPageViewController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(std::move(services)) {}

myPageViewController::~myPageViewController() = default;

tabBarController* myPageViewController::shell() const {
    return dynamic_cast<tabBarController*>(tab_screen());
}

void myPageViewController::view_did_load() {
    m_top_view = std::make_shared<View>();
    m_top_view->set_background_color(Color::white());
    m_scan_button = std::make_shared<Button>(ButtonType::System, Rect{0, 0, 60, kTopBarHeight});
    m_scan_button->set_title("扫一扫");
    // The handler captures this; locking the weak pointer first means a tap arriving after the
    // screen is gone does nothing.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_scan_button->add_target(this, "onScan:", ControlEvent::TouchUpInside, [this, weak_self](Control&) {
        if (auto self = weak_self.lock()) {
            onScan();
        }
    });
    m_top_view->add_subview(m_scan_button);
    view().add_subview(m_top_view);

    // Aliasing pointers: the delegate handed out shares ownership of this screen rather than
    // owning a separate object.
    auto self = std::static_pointer_cast<myPageViewController>(shared_from_this());
    m_mainWeb = make_page_web_view(m_services.globals, SwipeGestures::On,
                                   std::shared_ptr<web::WebViewDelegate>(self, self.get()), "my page");
    // Laid out once here so the web view has its frame before the first load.
    view_will_layout_subviews();

    m_home_url = strprintf("%smy_page", m_services.globals.main_host.c_str());
    load_home();
}

void myPageViewController::view_will_appear(bool animated) {
    Screen::view_will_appear(animated);
    m_services.statistics.beginLogPageView(kPageName);
}

void myPageViewController::view_will_disappear(bool animated) {
    Screen::view_will_disappear(animated);
    m_services.statistics.endLogPageView(kPageName);
}

void myPageViewController::view_will_layout_subviews() {
    const Rect safe = view().safe_area_layout_frame();
    // The web view fills the safe area below the bar; the 60-point scan button sits at the bar's
    // right edge, so a safe width of 375 puts it at x 315.
    frame_page_web_view(
        m_mainWeb.get(), m_mainWeb_place, view(),
        Rect{safe.x(), safe.y() + kTopBarHeight, safe.width(), safe.height() - kTopBarHeight});
    m_top_view->set_frame({0, safe.y(), safe.width(), kTopBarHeight});
    m_scan_button->set_frame({safe.width() - 60, 0, 60, kTopBarHeight});
}

void myPageViewController::load_home() {
    // Cleared so update_config holds data until this load finishes.
    m_home_loaded = false;
    if (m_mainWeb) {
        m_mainWeb->load(m_home_url);
    }
}

void myPageViewController::update_config(const std::string& data) {
    if (m_home_loaded) {
        // The data goes in as an escaped script literal, not raw script text.
        run_js("my_page.update_config(" + web::js_string_literal(data) + ")");
    } else {
        // Only the latest configuration is held; an earlier unsent one is replaced.
        m_config_str = data;
    }
}

void myPageViewController::run_js(const std::string& script) {
    if (m_mainWeb) {
        m_mainWeb->evaluate_script(script);
    }
}

void myPageViewController::toast(const std::string& text) {
    if (auto* holder = shell()) {
        holder->toast(text);
    }
}

void myPageViewController::clean_all_temp() {
    namespace fs = std::filesystem;
    const fs::path folder = m_services.temporary_folder;
    std::vector<fs::path> items;
    std::error_code error;
    // Links are removed as links: the walk never follows one out of the folder.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
         !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) {
            break;
        }
        if (!fs::is_directory(status)) {
            items.push_back(it->path());
        }
    }
    if (error) {
        logf("clean_temp: %s: %s", folder.c_str(), error.message().c_str());
    }
    std::int64_t total = 0;
    for (const fs::path& item : items) {
        std::error_code link_error;
        // Only non-link entries add to the total, so a link's target is not counted; every
        // collected entry is removed either way.
        if (!fs::is_symlink(fs::symlink_status(item, link_error))) {
            total += FFileTool::fileSize(item.string());
        }
        FFileTool::removeFile(item.string());
    }
    toast(strprintf("成功清理%s的缓存", tools::b_size(total).c_str()));
}

void myPageViewController::onScan() {
    // The segue and its destination screen must both be registered; otherwise the tap only logs.
    const SegueDefinition* segue = ui().screens().find_segue(kClassName, "scan");
    if (!segue || !ui().screens().has_screen(segue->destination)) {
        log_line("my page: no QR scanner in this build");
        return;
    }
    perform_segue("scan", this);
}

void myPageViewController::onResult(bool success, const std::string& url) {
    logf("onResult:%s", log_excerpt(url).c_str());
    // Only a successful result refreshes the main page.
    if (success) {
        if (auto* holder = shell()) {
            holder->refresh_main_page();
        }
    }
}

void myPageViewController::onResult(const std::string& text) {
    // A scanned code is outside input: only web addresses open, never a file or a script.
    if (!is_web_address(text)) {
        logf("my page: scanned text is no web address: %s", log_excerpt(text).c_str());
        toast(kNotWebAddressToast);
        return;
    }
    m_jump_url = text;
    perform_segue("go_web", this);
}

void myPageViewController::prepare_for_segue(Segue& segue, const void*) {
    auto self = std::static_pointer_cast<myPageViewController>(shared_from_this());
    if (segue.identifier == "go_web") {
        // The pushed web page gets this screen as its delegate and the address stored in
        // m_jump_url before the segue runs.
        if (auto* page = dynamic_cast<webViewController*>(segue.destination.get())) {
            page->set_delegate(std::shared_ptr<webDelegate>(self, self.get()));
            page->set_url(m_jump_url);
        }
    } else if (segue.identifier == "scan" && m_services.attach_scanner) {
        m_services.attach_scanner(*segue.destination, std::shared_ptr<scanDelegate>(self, self.get()));
    }
}

void myPageViewController::did_receive_script_message(const web::ScriptMessage& message) {
    if (message.name != "action") {
        return;
    }
    if (!message.body.is_object()) {
        log_line("my page: a message that is no dictionary is ignored");
        return;
    }
    const std::string action = json_text(message.body, "action").value_or("");
    logf("my page: %s", log_excerpt(action).c_str());
    // Holds a reference to this screen while the action is handled.
    auto protector = shared_from_this();
    tabBarController* holder = shell();
    if (action == "check_update") {
        if (holder) {
            holder->check_update(true);
        }
    } else if (action == "open_down_list") {
        if (holder) {
            // Switches to tab 1 before asking it to open the named list tab; a message without
            // "data" passes an empty name.
            holder->set_selected_index(1);
            const auto data = message.body.find("data");
            holder->open_down_list(data == message.body.end() ? std::string() : data_text(*data));
        }
    } else if (action == "clean_temp") {
        clean_all_temp();
    }
}

void myPageViewController::decide_policy(const std::string& url, web::PolicyDecision decision) {
    auto protector = shared_from_this();
    const std::string address = decoded_address(url);
    m_jump_url = address;
    // The home address, and any address while the splash flag is set, load in place.
    if (address == m_home_url || m_services.globals.is_splash != 0) {
        decision.decide(web::NavigationPolicy::Allow);
        return;
    }
    // Cancelled before routing, so this web view itself never shows other addresses.
    decision.decide(web::NavigationPolicy::Cancel);
    tabBarController* holder = shell();
    if (ends_with(address, "logout")) {
        if (holder) {
            std::weak_ptr<Screen> weak_shell = holder->weak_from_this();
            // The callback holds the tab bar weakly and does nothing if it is gone by the time the
            // cookie is deleted.
            holder->del_user_id_cookie([weak_shell] {
                if (auto locked = weak_shell.lock()) {
                    static_cast<tabBarController&>(*locked).refresh_main_page();
                }
            });
        }
    } else if (ends_with(address, "/onekey_login") || ends_with(address, "/login")) {
        if (holder) {
            holder->go_login();
        }
    } else {
        perform_segue("go_web", this);
    }
}

void myPageViewController::did_finish_navigation() {
    m_home_loaded = true;
    // A load that went through ends the retries on activation that a failed one asked for.
    m_first_load_failed = false;
    // The held text is copied and cleared before replay, so a later load does not send it again;
    // since m_home_loaded is now true, update_config runs the script at once.
    if (m_config_str && !m_config_str->empty()) {
        const std::string config = *m_config_str;
        m_config_str = "";
        update_config(config);
    }
}

void myPageViewController::did_fail_navigation(const web::WebError& error) {
    logf("my page: load failed: %d %s", error.code, error.message.c_str());
    // Stays set until a later navigation finishes, which clears it.
    m_first_load_failed = true;
}

} // namespace vz
