/*
 * The main tab page: a web view on the service base URL whose script messages ask to download or
 * play a transfer, or to update the history or config. Navigation decisions keep only the base
 * page and the login tip in place and send every other address to the login flow or to a web
 * screen. A magnet link that arrives before the home page has loaded is held in m_prepare_url and
 * run once the home page has loaded. Load failures are reported to the tab shell, which shows or
 * hides its error view.
 */
#include "shell/FirstViewController.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/bigFileData.h"
#include "downloads/webServer.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/ScriptText.h"
#include "player/PlayerVC.h"
#include "shell/AppDelegate.h"
#include "shell/PageWebView.h"
#include "shell/SecondViewController.h"
#include "shell/tabBarController.h"
#include "shell/webViewController.h"

#include <cmath>

namespace vz {
namespace {

// The page name used for the statistics page view on appear and disappear.
constexpr const char* kPageName = "main_page";

// A message's data as it came: text as it stands, anything else as JSON.
std::string data_text(const Json& data) {
    // A string is passed through without its JSON quotes; an object such as {"a":1} becomes its
    // dump text.
    return data.is_string() ? data.get<std::string>() : data.dump();
}

} // namespace

FirstViewController::FirstViewController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(services) {}

FirstViewController::~FirstViewController() = default;

const AppGlobals& FirstViewController::globals() const {
    return m_services.delegate.globals();
}

tabBarController* FirstViewController::shell() const {
    // Null when the page is not inside a tabBarController, for example before the shell has taken
    // it; every caller checks for this.
    return dynamic_cast<tabBarController*>(tab_screen());
}

void FirstViewController::view_did_load() {
    if (auto* navigation = navigation_screen()) {
        navigation->set_bar_hidden(true, true);
    }

    auto self = std::static_pointer_cast<FirstViewController>(shared_from_this());
    m_mainWeb = make_page_web_view(globals(), SwipeGestures::Off,
                                   std::shared_ptr<web::WebViewDelegate>(self, self.get()), "main page");
    if (m_mainWeb) {
        const Size screen = ui().window().bounds().size;
        const Rect safe = ui().window().safe_area_layout_frame();
        frame_page_web_view(m_mainWeb.get(), m_mainWeb_place, view(),
                            Rect{0, 0, screen.width, std::floor(safe.height())});
    }

    // Both flags are reset before the load, so did_finish_navigation can mark the home page as
    // loaded again.
    m_home_loaded = false;
    m_first_load_failed = false;
    load_url(globals().main_host);

    if (const auto& launch = m_services.delegate.launch()) {
        if (const auto url = launch->find("url"); url != launch->end()) {
            // At this point the home page is not loaded yet, so the link is held in m_prepare_url;
            // the launch options are cleared so the link is not opened a second time.
            open_magnet(url->second);
            m_services.delegate.set_launch(std::nullopt);
        }
    }
    m_url_now.clear();
    if (auto* holder = shell()) {
        // The argument false is the same one that check_update is given each time the main page
        // loads.
        holder->check_update(false);
    }
}

void FirstViewController::view_will_appear(bool animated) {
    Screen::view_will_appear(animated);
    m_services.statistics.beginLogPageView(kPageName);
}

void FirstViewController::view_will_disappear(bool animated) {
    Screen::view_will_disappear(animated);
    m_services.statistics.endLogPageView(kPageName);
}

void FirstViewController::view_will_layout_subviews() {
    // Once the view is laid out, the web view follows the safe area rather than the first
    // full-window frame.
    const Rect safe = view().safe_area_layout_frame();
    frame_page_web_view(m_mainWeb.get(), m_mainWeb_place, view(), safe);
}

void FirstViewController::go_home() {
    // Clearing the flag makes a magnet link that arrives during this reload wait for it to finish.
    m_home_loaded = false;
    load_url(globals().main_host);
}

void FirstViewController::load_url(const std::string& url) {
    if (m_mainWeb) {
        m_mainWeb->load(url);
    }
}

void FirstViewController::run_js(const std::string& script) {
    if (m_mainWeb) {
        m_mainWeb->evaluate_script(script);
    }
}

void FirstViewController::toast(const std::string& text) {
    if (auto* holder = shell()) {
        holder->toast(text);
    }
}

void FirstViewController::open_magnet(const std::string& link) {
    if (m_home_loaded) {
        open_magnet_now(link);
    } else {
        // Only one link waits: a second link before the page has loaded replaces the first.
        m_prepare_url = link;
    }
}

void FirstViewController::open_magnet_now(const std::string& link) {
    // The link is quoted as a script string literal, so quotes or backslashes in it cannot end the
    // call early.
    run_js("revovav.client_open_magnet(" + web::js_string_literal(link) + ")");
}

void FirstViewController::onResult(bool success, const std::string& url) {
    logf("onResult:%s", log_excerpt(url).c_str());
    if (success) {
        if (auto* holder = shell()) {
            holder->refresh_main_page();
        }
    }
}

void FirstViewController::did_receive_script_message(const web::ScriptMessage& message) {
    if (message.name != "action") {
        return;
    }
    if (!message.body.is_object()) {
        log_line("main page: a message that is no dictionary is ignored");
        return;
    }
    // A missing action becomes empty and matches no branch; a missing data field gives an empty
    // string.
    const std::string action = json_text(message.body, "action").value_or("");
    const auto found_data = message.body.find("data");
    const std::string data = found_data == message.body.end() ? std::string() : data_text(*found_data);
    logf("main page: %s", log_excerpt(action).c_str());

    // Keeps this screen alive until the handler returns, since a segue or shell call may drop the
    // last other owner.
    auto protector = shared_from_this();
    tabBarController* holder = shell();
    if (action == "download" || action == "play") {
        const auto record = TransferRecord::decode(data);
        if (!record) {
            logf("main page: %s without a usable transfer record is ignored", log_excerpt(action).c_str());
            return;
        }
        // When the transfer cannot be taken, for example a big file with no local server, neither
        // the download nor the player starts.
        if (!take_transfer(*record, action == "download")) {
            return;
        }
        if (action == "download") {
            download(*record);
        } else {
            // The player reads the fields that take_transfer just set, through prepare_for_segue.
            perform_segue("go_player", this);
        }
    } else if (action == "update_parse_history") {
        if (holder) {
            holder->update_parse_history(data);
        }
    } else if (action == "update_config") {
        if (holder) {
            holder->update_config(data);
        }
    }
}

// A transfer that is not a big file is used as it stands. A big file is registered with the local
// server, and the local URL it returns is played or downloaded instead, with the total size.
// keep_record_file is true only for downloads.
bool FirstViewController::take_transfer(const TransferRecord& record, bool keep_record_file) {
    if (!record.is_big_file()) {
        m_filename = record.filename;
        m_this_url = record.url;
        m_filesize = record.size();
        m_this_cookie = record.cookie;
        m_play_session = record.play_session;
        return true;
    }
    const std::shared_ptr<webServer> server = shell() ? shell()->localServer() : nullptr;
    if (!server) {
        log_line("main page: no local server for a big file");
        return false;
    }
    const std::string local_url = server->addBigFile(
        bigFileData::initWithFullSize(record.total_size(), record.parts(), keep_record_file));
    // An empty URL means the server did not take the file; the fields stay as they were before.
    if (local_url.empty()) {
        return false;
    }
    m_filename = record.filename;
    m_this_url = local_url;
    m_filesize = record.total_size();
    // The cookie is cleared because the request now goes to the local server, not to the original
    // host.
    m_this_cookie.clear();
    m_play_session = record.play_session;
    return true;
}

void FirstViewController::download(const TransferRecord& record) {
    tabBarController* holder = shell();
    if (!holder) {
        return;
    }
    // Uses the fields set by take_transfer, so it must run after a successful take_transfer.
    holder->download_page().add_task("", m_filename, m_this_url, m_filesize, m_this_cookie, true, true, "0");
    toast("添加下载成功！");
    // The size is reported as the record's own size field, not as the total size used for a big
    // file.
    m_services.statistics.event("download", {{"文件大小", record.size_field}});
}

void FirstViewController::prepare_for_segue(Segue& segue, const void*) {
    if (auto* player = dynamic_cast<PlayerVC*>(segue.destination.get())) {
        // The player gets the fields of the last transfer taken; play sets them just before this
        // segue.
        player->setViewModel(m_this_url, m_filename, false, m_this_cookie, m_play_session, m_filesize);
    } else if (auto* page = dynamic_cast<webViewController*>(segue.destination.get())) {
        auto self = std::static_pointer_cast<FirstViewController>(shared_from_this());
        page->set_delegate(std::shared_ptr<webDelegate>(self, self.get()));
        // The web screen opens m_url_now, which decide_policy sets just before it starts the
        // go_web segue.
        page->set_url(m_url_now);
    }
}

void FirstViewController::decide_policy(const std::string& url, web::PolicyDecision decision) {
    auto protector = shared_from_this();
    const std::string& main_host = globals().main_host;
    const std::string address = decoded_address(url);
    // Only the base page and the login tip may load in this web view; every other address is
    // cancelled and handled below.
    if (ends_with(address, "login_tip") || address == main_host) {
        m_url_now = address;
        // Whether the page is ours is read from the address as the engine gives it: decoding
        // first would let "%2F@" put another host behind our base URL.
        if (url.starts_with(main_host)) {
            decision.decide(web::NavigationPolicy::Allow);
        } else {
            decision.decide(web::NavigationPolicy::Cancel);
            perform_segue("go_web", this);
        }
        return;
    }
    decision.decide(web::NavigationPolicy::Cancel);
    const std::string login_tip = main_host + "login_tip";
    // For example, main_host + "login" cancels, loads main_host + "login_tip" in place and, when
    // no splash shows, also opens the login flow; the login tip then comes back here and is
    // allowed.
    if (ends_with(address, "login") && m_url_now != login_tip) {
        m_home_loaded = false;
        load_url(login_tip);
    }
    // While the splash page shows, a cancelled address opens nothing else.
    if (globals().is_splash != 0) {
        return;
    }
    m_url_now = address;
    if (ends_with(address, "/login") || ends_with(address, "/onekey_login")) {
        if (auto* holder = shell()) {
            holder->go_login();
        }
    } else {
        perform_segue("go_web", this);
    }
}

void FirstViewController::did_finish_navigation() {
    m_first_load_failed = false;
    // The home page counts as loaded only when the web view's URL equals the base URL exactly; a
    // held magnet link is cleared before it is run, so it runs once.
    if (!m_home_loaded && m_mainWeb && m_mainWeb->url() == globals().main_host) {
        m_home_loaded = true;
        if (m_prepare_url) {
            const std::string link = *m_prepare_url;
            m_prepare_url.reset();
            open_magnet_now(link);
        }
    }
    if (auto* holder = shell()) {
        holder->hide_error_view();
    }
}

void FirstViewController::did_fail_navigation(const web::WebError& error) {
    logf("main page: load failed: %d %s", error.code, error.message.c_str());
    m_first_load_failed = true;
    // A reload that the retry button started must bring the button back, not leave the spinner.
    if (auto* holder = shell(); holder && holder->error_view_shown()) {
        holder->show_error_view();
    }
}

void FirstViewController::did_fail_provisional_navigation(const web::WebError& error) {
    // An interrupted frame load leaves the failure flag and the error view as they are.
    if (error.code == web::kWebErrorFrameLoadInterrupted) {
        return;
    }
    logf("main page: load failed to start: %d %s", error.code, error.message.c_str());
    m_first_load_failed = true;
    // Shown for every other failure to start a load, unlike did_fail_navigation, which shows it
    // again only when it is already up.
    if (auto* holder = shell()) {
        holder->show_error_view();
    }
}

} // namespace vz
