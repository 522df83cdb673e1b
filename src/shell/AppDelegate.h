#pragma once

#include "base/EventLoop.h"
#include "platform/device/AppLifecycleDelegate.h"
#include "platform/device/AudioSession.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/device/Device.h"
#include "platform/device/OrientationService.h"
#include "platform/device/Pasteboard.h"
#include "platform/services/StatisticsClient.h"
#include "platform/web/WebView.h"
#include "shell/AppGlobals.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vz {

class Screen;
class Window;
class tabBarController;
class webServer;

// The application delegate: the launch sequence that sets the process-wide values and creates
// the local server, and the background time asked for while the app is in the background.
// Main loop only.
class AppDelegate : public AppLifecycleDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    struct Services {
        EventLoop& loop;
        StatisticsClient& statistics;
        Device& device;
        AudioSession& audio_session;
        BackgroundTasks& background_tasks;
        OrientationService& orientation;
        // Installs the crash reporter with its app identifier.
        std::function<void(const std::string& app_id)> start_crash_reporter;
        // The one web process pool of the process.
        std::function<std::shared_ptr<web::WebProcessPool>()> make_process_pool;
        // The local server, listening once made.
        std::function<std::shared_ptr<webServer>()> make_local_server;
        std::string main_host;
        std::string statistics_app_id;
        std::string crash_reporter_app_id;
        // Where the install's device identifier is kept.
        std::string library_folder;
        // The general pasteboard, looked at for magnet links on activation; none: not looked at.
        Pasteboard* pasteboard{nullptr};
    };

    explicit AppDelegate(Services services);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; always true.
    bool did_finish_launching(const LaunchOptions& options) override;
    void did_enter_background() override;
    void will_enter_foreground() override;
    // Reloads the pages whose last load failed and offers a magnet link newly copied, while the
    // tab shell is the visible screen.
    void did_become_active() override;
    // Hands a URL opened in the app to the main page; always true.
    bool open_url(const std::string& url, const LaunchOptions& options) override;

    // Selects the main page and opens the link there, when the tab shell is the visible screen.
    void home_open_url(const std::string& url);
    // The tab shell when it is the visible screen of the window.
    [[nodiscard]] tabBarController* getTabBarController() const;
    // Asks whether to open the copied magnet link (paste_url).
    void alert_paste();
    // The window whose root holds the app's screens.
    void set_window(Window* window) { m_window = window; }

    // Begins a background task whose expiry ends it.
    void beginTask();
    // Ends the task in backIden (whatever it holds) and clears it.
    void endBack();

    // Allows exactly the orientation of the code from now on (0 releases it) and asks the
    // platform to turn the given screen to it.
    void forceOrientationSet(int code, Screen* inView);
    // The app-wide answer which interface orientations are allowed now.
    [[nodiscard]] OrientationMask supportedInterfaceOrientationsForWindow() const;
    [[nodiscard]] bool isForcePortrait() const { return m_isForcePortrait; }
    [[nodiscard]] bool isForcePortraitU() const { return m_isForcePortraitU; }
    [[nodiscard]] bool isForceLandscapeL() const { return m_isForceLandscapeL; }
    [[nodiscard]] bool isForceLandscapeR() const { return m_isForceLandscapeR; }

    [[nodiscard]] AppGlobals& globals() { return m_globals; }
    [[nodiscard]] const AppGlobals& globals() const { return m_globals; }
    [[nodiscard]] const std::shared_ptr<webServer>& localServer() const { return m_localServer; }
    // The launch options, when the app was started with any; the main page clears them.
    [[nodiscard]] const std::optional<LaunchOptions>& launch() const { return m_launch; }
    void set_launch(std::optional<LaunchOptions> launch) { m_launch = std::move(launch); }
    [[nodiscard]] BackgroundTaskId backIden() const { return m_backIden; }
    [[nodiscard]] std::int64_t change_count() const { return m_change_count; }
    [[nodiscard]] const std::optional<std::string>& prev_paste_text() const { return m_prev_paste_text; }
    [[nodiscard]] const std::optional<std::string>& paste_url() const { return m_paste_url; }

private:
    Services m_services;
    AppGlobals m_globals;
    std::optional<LaunchOptions> m_launch;
    std::shared_ptr<webServer> m_localServer;
    BackgroundTaskId m_backIden{kInvalidBackgroundTask};
    // Offers the link in the text read after the change count went from examined to count.
    void examine_paste_text(const PasteboardText& read, std::int64_t examined, std::int64_t count);
    // Leaves the copies after examined to the next activation.
    void examine_again(std::int64_t examined, std::int64_t count);
    // Whether an alert can show over the tab shell now.
    [[nodiscard]] bool can_alert() const;

    Window* m_window{nullptr};
    std::int64_t m_change_count{0};
    std::optional<std::string> m_prev_paste_text;
    std::optional<std::string> m_paste_url;
    bool m_isForcePortrait{false};
    bool m_isForcePortraitU{false};
    bool m_isForceLandscapeL{false};
    bool m_isForceLandscapeR{false};
};

} // namespace vz
