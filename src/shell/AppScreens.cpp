/*
 * Builds the app's screens once the launch has run. It makes the services that the screens share,
 * uses the desktop implementations when no reachability monitor, URL opener or login kit is
 * passed, and registers one factory per screen class name. It then loads the segues and creates
 * the three tab pages and the tab shell around them. The shell goes into a navigation screen that
 * becomes the window's root, and the delegate is given the window. Factories read the delegate's
 * globals by reference, so each screen sees the values as they stand when it is made.
 */
#include "shell/AppScreens.h"

#include "base/AppFolders.h"
#include "base/Log.h"
#include "platform/device/GioReachability.h"
#include "platform/device/GioUrlOpener.h"
#include "platform/media/CameraCaptureSession.h"
#include "platform/media/PictureLoader.h"
#include "platform/services/StandInLoginKit.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "player/PlayerVC.h"
#include "player/dlnaPanelController.h"
#include "shell/AppDelegate.h"
#include "shell/BuildSettings.h"
#include "shell/FirstViewController.h"
#include "shell/SecondViewController.h"
#include "shell/ServiceClient.h"
#include "shell/myPageViewController.h"
#include "shell/navigationViewController.h"
#include "shell/scanViewController.h"
#include "shell/splashViewController.h"
#include "shell/tabBarController.h"
#include "shell/webViewController.h"

namespace vz {
namespace {

// What the shell's screens share for the life of the toolkit: the registry's factories keep it.
struct ShellServices {
    // The service client and the picture loader are built from the same HTTP client and base URL,
    // so the splash page and the shell both talk to the host that the launch set.
    ShellServices(EventLoop& loop, http::HttpClient& http, const std::string& main_host)
        : service(http, main_host), pictures(loop, http) {}

    ServiceClient service;
    PictureLoader pictures;
    std::unique_ptr<ReachabilityMonitor> own_reachability;
    std::unique_ptr<UrlOpener> own_url_opener;
    std::unique_ptr<LoginKit> own_login_kit;
};

} // namespace

std::shared_ptr<tabBarController> AppScreens::install(UiContext& ui, const Services& services) {
    AppGlobals& globals = services.delegate.globals();
    // Held by a shared pointer because several factories and the shell all keep it; the fallback
    // objects made below live inside it, so the raw pointers taken from them stay valid as long as
    // it does.
    auto shared = std::make_shared<ShellServices>(ui.loop(), services.http, globals.main_host);
    ReachabilityMonitor* reachability = services.reachability;
    if (!reachability) {
        shared->own_reachability = std::make_unique<GioReachability>(ui.loop());
        reachability = shared->own_reachability.get();
    }
    UrlOpener* opener = services.url_opener;
    if (!opener) {
        shared->own_url_opener = std::make_unique<GioUrlOpener>();
        opener = shared->own_url_opener.get();
    }
    LoginKit* login_kit = services.login_kit;
    if (!login_kit) {
        // The fallback login kit is given the carrier gateway from the build settings; when that
        // is empty, the kit has no cellular data to use.
        shared->own_login_kit =
            std::make_unique<StandInLoginKit>(ui, services.http, BuildSettings::login_carrier_url());
        login_kit = shared->own_login_kit.get();
    }
    EventLoop& loop = ui.loop();

    ScreenRegistry& registry = ui.screens();
    // The Services copy holds references, so the delegate, downloader, statistics and the other
    // referenced objects must outlive the registry.
    registry.register_screen(SecondViewController::kClassName, [services, &globals](UiContext& context) {
        return std::make_shared<SecondViewController>(
            context, SecondViewController::Services{globals.main_host, globals.userAgent, globals.processPool,
                                                    services.downloader, services.statistics, services.sounds,
                                                    services.audio_session, services.open_audio_player});
    });
    registry.register_screen(FirstViewController::kClassName, [services](UiContext& context) {
        return std::make_shared<FirstViewController>(
            context, FirstViewController::Services{services.delegate, services.statistics});
    });
    registry.register_screen(myPageViewController::kClassName, [services, &globals](UiContext& context) {
        return std::make_shared<myPageViewController>(
            context, myPageViewController::Services{
                         globals, services.statistics, AppFolders::current().temporary,
                         [](Screen& scanner, std::weak_ptr<scanDelegate> delegate) {
                             // Only a scanner screen takes the delegate; any other screen handed
                             // in is left as it is.
                             if (auto* screen = dynamic_cast<scanViewController*>(&scanner)) {
                                 screen->set_delegate(std::move(delegate));
                             }
                         }});
    });
    registry.register_screen(
        splashViewController::kClassName, [shared, &globals, &screen = services.screen](UiContext& context) {
            return std::make_shared<splashViewController>(
                context,
                splashViewController::Services{globals, shared->service, shared->pictures, screen.scale()});
        });
    // Capturing shared keeps the service client alive for the callback, which asks the service for
    // its clock time through the shell's get_start_time.
    registry.register_screen(webViewController::kClassName, [shared, opener, &globals, &loop](UiContext& context) {
        return std::make_shared<webViewController>(
            context, webViewController::Services{globals, *opener, [shared, &globals, &loop] {
                                                     tabBarController::get_start_time(shared->service, globals,
                                                                                      loop);
                                                 }});
    });
    registry.register_screen(PlayerVC::kClassName, [services, &globals](UiContext& context) {
        AppDelegate& delegate = services.delegate;
        return std::make_shared<PlayerVC>(
            context, PlayerVC::Services{context.loop(), services.http, globals.main_host, services.make_player_engine,
                                        PlayerControlVC::Services{globals.isIpad,
                                                                  [&delegate](int code, Screen* screen) {
                                                                      // The player's orientation requests go to the app
                                                                      // delegate, which keeps the allowed orientation for
                                                                      // the whole app, not just for the player screen.
                                                                      delegate.forceOrientationSet(code, screen);
                                                                  },
                                                                  services.screen, services.volume, services.sounds,
                                                                  services.album, services.statistics, services.motion}});
    });
    registry.register_screen(dlnaPanelController::kClassName, [services, &globals](UiContext& context) {
        return std::make_shared<dlnaPanelController>(
            context, dlnaPanelController::Services{globals.isIpad, services.delegate.localServer()});
    });
    registry.register_screen(scanViewController::kClassName, [](UiContext& context) {
        EventLoop& loop = context.loop();
        return std::make_shared<scanViewController>(
            context, scanViewController::Services{
                         [&loop]() -> std::unique_ptr<CaptureSession> {
                             return std::make_unique<CameraCaptureSession>(loop);
                         },
                         nullptr});
    });
    // Segues are only read when none are registered yet, so segues already in place are kept; a
    // failed load is only logged, and launch goes on without them.
    if (registry.segues().empty()) {
        if (auto loaded = registry.load_segues("Main"); !loaded) {
            logf("no segues: %s", loaded.error().message.c_str());
        }
    }

    // The static casts rely on the factories registered above making exactly these types under
    // these names.
    auto main_page = std::static_pointer_cast<FirstViewController>(registry.instantiate(FirstViewController::kClassName));
    auto downloads =
        std::static_pointer_cast<SecondViewController>(registry.instantiate(SecondViewController::kClassName));
    auto my_page =
        std::static_pointer_cast<myPageViewController>(registry.instantiate(myPageViewController::kClassName));
    // The tab bar's labels.
    main_page->set_title("首页");
    downloads->set_title("下载");
    my_page->set_title("我的");
    // The shell gets the reachability monitor, login kit and opener as references, so they come
    // either from the caller or from the shared services it keeps.
    auto shell = std::make_shared<tabBarController>(
        ui, tabBarController::Services{globals, shared->service, *reachability, loop, services.delegate.localServer(),
                                     *login_kit, *opener, AppFolders::current().library},
        main_page, downloads, my_page);
    // The shell lives as long as the process, and with it what its screens share.
    shell->keep_alive(shared);
    auto root = std::make_shared<navigationViewController>(ui, shell);
    ui.window().set_root_screen(root);
    // Without this, the delegate's lookup of the tab shell through the window has nothing to start
    // from.
    services.delegate.set_window(&ui.window());
    return shell;
}

} // namespace vz
