#pragma once

#include "AnsweringHttpClient.h"
#include "AppTestBed.h"
#include "TempDir.h"
#include "UiTestBed.h"
#include "base/Log.h"
#include "downloader/ScriptedHttpClient.h"
#include "platform/device/HeadlessAudioPlayer.h"
#include "platform/ui/NavigationScreen.h"
#include "player/ScriptedPlayerEngine.h"
#include "shell/AppDelegate.h"
#include "shell/FirstViewController.h"
#include "shell/myPageViewController.h"
#include "shell/navigationViewController.h"
#include "shell/splashViewController.h"
#include "shell/tabBarController.h"
#include "shell/webViewController.h"
#include "web/ScriptedProcessPool.h"
#include "web/ScriptedWebView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace vz::test {

inline constexpr const char* kHost = "http://127.0.0.1:9/";

// The text as the pages' bridge carries a transfer record: the hex digits of its bytes.
inline std::string hex(const std::string& text) {
    std::string encoded;
    for (const unsigned char byte : text) {
        encoded += strprintf("%02x", byte);
    }
    return encoded;
}

// The app's screens on the manual loop: web views scripted by the test, the service's API
// answered by the test, downloads' transfers held by a scripted client.
class ShellFixture : public ::testing::Test {
protected:
    void launch(LaunchOptions launch_options = {}, int reachability = kReachableViaWiFi) {
        AppTestBed::Options options{m_ui.loop,
                                    m_ui.ui,
                                    m_downloads,
                                    m_main_host,
                                    [this] { return m_pool; },
                                    [this](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                                        auto player = HeadlessAudioPlayer::open(m_ui.loop, path);
                                        return player ? std::move(*player) : nullptr;
                                    },
                                    std::move(launch_options),
                                    m_engines.factory(),
                                    m_service_http,
                                    reachability};
        options.login_kit = m_login_kit;
        m_app = std::make_unique<AppTestBed>(std::move(options));
        m_ui.settle();
    }

    void settle() { m_ui.settle(); }
    // Ends the screen transition under way (a push or a pop), as its animation would.
    void finish_transition() {
        m_ui.ui.finish_pending_transition();
        m_ui.settle();
    }
    void close_splash() {
        m_app->close_splash();
        m_ui.settle();
    }

    tabBarController& shell() { return m_app->shell(); }
    AppGlobals& globals() { return m_app->delegate().globals(); }
    navigationViewController& root() { return static_cast<navigationViewController&>(*shell().navigation_screen()); }
    FirstViewController& main_page() { return shell().main_page(); }
    myPageViewController& my_page() { return shell().my_page(); }
    static ScriptedWebView& web_of(web::WebView* view) { return static_cast<ScriptedWebView&>(*view); }
    ScriptedWebView& main_web() { return web_of(main_page().mainWeb()); }
    ScriptedWebView& my_web() { return web_of(my_page().mainWeb()); }

    splashViewController* splash() { return dynamic_cast<splashViewController*>(root().top_screen()); }
    webViewController* pushed() { return dynamic_cast<webViewController*>(root().top_screen()); }

    // Whatever the pushed web page opens, then closes it; check sees the page first.
    std::string take_pushed(const std::function<void(webViewController&)>& check = {}) {
        finish_transition();
        webViewController* page = pushed();
        if (!page) {
            return "";
        }
        std::string url = page->url();
        if (check) {
            check(*page);
        }
        page->finish(false);
        finish_transition();
        return url;
    }

    // The main page's home page finishes loading.
    void finish_main_home() {
        settle();
        main_web().finish_load();
        settle();
    }

    ScopedAppFolders m_folders;
    UiTestBed m_ui;
    std::shared_ptr<ScriptedProcessPool> m_pool = std::make_shared<ScriptedProcessPool>(m_ui.loop);
    ScriptedHttpClient m_downloads;
    AnsweringHttpClient m_service{m_ui.loop};
    // The service's base URL and its API's client: by default kHost, answered by the test.
    std::string m_main_host{kHost};
    http::HttpClient* m_service_http{&m_service};
    // The login kit; by default the bed's scripted one.
    LoginKit* m_login_kit{nullptr};
    // The player plays nothing: a real engine's failing open would close it at a time of its own.
    ScriptedEngineFactory m_engines;
    std::unique_ptr<AppTestBed> m_app;
};

} // namespace vz::test
