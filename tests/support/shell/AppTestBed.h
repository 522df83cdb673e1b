#pragma once

#include "downloads/FDownLoaderManager.h"
#include "platform/device/AppLifecycle.h"
#include "platform/device/HeadlessAudioSession.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/device/FolderPhotoAlbum.h"
#include "platform/device/HeadlessDevice.h"
#include "platform/device/HeadlessDeviceScreen.h"
#include "platform/device/HeadlessOrientation.h"
#include "platform/device/HeadlessPasteboard.h"
#include "platform/device/HeadlessReachabilityMonitor.h"
#include "platform/device/HeadlessSystemSounds.h"
#include "platform/device/HeadlessSystemVolume.h"
#include "platform/device/HeadlessUrlOpener.h"
#include "platform/device/LoopingAudioPlayer.h"
#include "platform/http/HttpClient.h"
#include "platform/services/StatisticsClient.h"
#include "platform/web/WebView.h"
#include "player/PlayerEngine.h"
#include "ScriptedLoginKit.h"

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
        // The player's engine; by default the FFmpeg one.
        PlayerEngineFactory make_player_engine{};
        // The client of the service's JSON API and the splash picture; without one, http.
        http::HttpClient* service_http{nullptr};
        // What the reachability monitor first reports.
        int reachability_status{kReachableViaWiFi};
        // The login kit; without one, login_kit below.
        LoginKit* login_kit{nullptr};
        // What turns the window for the player; without one, orientation below.
        OrientationService* orientation_service{nullptr};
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
    HeadlessDeviceScreen device_screen;
    HeadlessOrientation orientation{&device_screen};
    HeadlessSystemVolume volume;
    HeadlessReachabilityMonitor reachability;
    HeadlessUrlOpener url_opener;
    // Reads answer on the loop, as the desktop clipboard's do.
    HeadlessPasteboard pasteboard;
    ScriptedLoginKit login_kit;
    AppLifecycle lifecycle;
    // Saved snapshots land in the documents folder's "Photos".
    [[nodiscard]] FolderPhotoAlbum& album() { return *m_album; }

private:
    Options m_options;
    std::unique_ptr<FolderPhotoAlbum> m_album;
    FDownLoaderManager m_downloader;
    std::shared_ptr<AppDelegate> m_delegate;
    std::shared_ptr<tabBarController> m_shell;
};

} // namespace vz::test
