#pragma once

#include "downloads/FDownLoaderManager.h"
#include "platform/device/AppLifecycle.h"
#include "platform/device/HeadlessAudioSession.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/device/HeadlessDevice.h"
#include "platform/device/HeadlessReachabilityMonitor.h"
#include "platform/device/HeadlessSystemSounds.h"
#include "platform/device/HeadlessUrlOpener.h"
#include "platform/device/LoopingAudioPlayer.h"
#include "platform/http/HttpClient.h"
#include "platform/services/StatisticsClient.h"
#include "platform/web/WebView.h"

#include <functional>
#include <memory>
#include <string>

namespace vz {
class AppDelegate;
class tabBarController;
class SecondViewController;
class UiContext;
} // namespace vz

namespace vz::test {

// The app as its launch and its screens put it together, on device doubles: a delegate launched
// against the given service base URL and process pool, a local server on a free loopback port,
// and the root screens in the given toolkit. The current app folders are the app's folders.
class AppTestBed {
public:
    struct Options {
        EventLoop& loop;
        UiContext& ui;
        http::HttpClient& http;
        std::string main_host;
        std::function<std::shared_ptr<web::WebProcessPool>()> make_process_pool;
        std::function<std::unique_ptr<LoopingAudioPlayer>(const std::string& path)> open_audio_player;
        LaunchOptions launch_options{};
        // The client of the service's JSON API and the splash picture; without one, http.
        http::HttpClient* service_http{nullptr};
        // What the reachability monitor first reports.
        int reachability_status{kReachableViaWiFi};
    };

    explicit AppTestBed(Options options);
    ~AppTestBed();
    AppTestBed(const AppTestBed&) = delete;
    AppTestBed& operator=(const AppTestBed&) = delete;

    [[nodiscard]] AppDelegate& delegate() { return *m_delegate; }
    [[nodiscard]] tabBarController& shell() { return *m_shell; }
    [[nodiscard]] SecondViewController& page();
    // Closes the splash page that covers the tab shell at launch, as its skip button does.
    void close_splash();

    StatisticsClient statistics;
    HeadlessDevice device;
    HeadlessAudioSession audio_session;
    HeadlessBackgroundTasks background_tasks;
    HeadlessSystemSounds sounds;
    HeadlessReachabilityMonitor reachability;
    HeadlessUrlOpener url_opener;
    AppLifecycle lifecycle;

private:
    Options m_options;
    FDownLoaderManager m_downloader;
    std::shared_ptr<AppDelegate> m_delegate;
    std::shared_ptr<tabBarController> m_shell;
};

} // namespace vz::test
