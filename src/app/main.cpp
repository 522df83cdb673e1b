#include "base/AppFolders.h"
#include "base/GLibLoop.h"
#include "base/Log.h"
#include "downloads/FDownLoaderManager.h"
#include "downloads/webServer.h"
#include "platform/device/AppLifecycle.h"
#include "platform/device/HeadlessAudioSession.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/device/HeadlessDeviceMotion.h"
#include "platform/device/HeadlessSystemSounds.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/device/SystemDevice.h"
#include "platform/desktop/DesktopApplication.h"
#include "platform/desktop/DesktopDevices.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopLifecycle.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/StatisticsClient.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "platform/media/AppOutputVolume.h"
#include "player/MediaPlayerEngine.h"
#include "shell/AppDelegate.h"
#include "shell/AppScreens.h"
#include "shell/BuildSettings.h"

#include <sys/resource.h>

#include <csignal>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

// The app holds many sockets at once (downloads, the local server's connections and the parts
// behind them), and sizes its server to the descriptors it has: it takes all that the system
// lets it, as is usual for programs that wait with poll() rather than select().
void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) {
        return;
    }
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        vz::log_line("verezod: the descriptor limit stays as it was");
    }
}

int run_app(int argc, char** argv) {
    using namespace vz;
    raise_descriptor_limit();
    // The server's loopback share holds every connection of the app's HTTP client and a reserve
    // for the player besides.
    const auto limits = webServer::ConnectionLimits::for_this_process();
    const std::vector<std::string> urls = launch_urls(argc, argv);
    DesktopApplication application;
    if (auto first = application.register_instance(); !first) {
        logf("verezod: %s; running alone", first.error().message.c_str());
    } else if (!*first) {
        // The running app takes the links; this start ends here.
        application.open_in_first_instance(urls);
        return 0;
    }

    if (!DesktopHost::open_display()) {
        log_line("verezod: cannot open a display");
        return 1;
    }
    GLibLoop loop;
    // Ctrl-C in a terminal and a polite kill end the app as closing its window does. What there
    // is to wind down comes later; a signal that arrives before then waits for the loop.
    std::function<void()> wind_down;
    loop.quit_on_signals({SIGINT, SIGTERM}, [&wind_down] {
        if (wind_down) {
            wind_down();
        }
    });
    const AppFolders folders = AppFolders::current();
    if (!folders.create()) {
        logf("cannot create the app folders under %s", folders.library.c_str());
        return 1;
    }

    // The desktop has no audio session or background limits of its own: these keep what
    // the app asks of them.
    StatisticsClient statistics;
    SystemDevice device;
    HeadlessAudioSession audio_session;
    HeadlessBackgroundTasks background_tasks;
    HeadlessSystemSounds sounds;

    UiContext ui(loop, Size{390, 844}, desktop_resources_root());
    DesktopHost host(ui, application.application());
    // The device services that screens take. No backlight is touched: the brightness dims the
    // window, and the volume is the player's own output gain.
    DesktopDevices devices(loop, host);
    devices.volume.set_output([](float volume) { set_app_output_volume(volume); });

    auto delegate = std::make_shared<AppDelegate>(AppDelegate::Services{
        loop,
        statistics,
        device,
        audio_session,
        background_tasks,
        devices.orientation,
        [](const std::string& app_id) { CrashReporter::start(app_id); },
        [&loop, &folders, &host]() -> std::shared_ptr<web::WebProcessPool> {
            auto pool = web::WebKitGtkProcessPool::create(loop, folders.library);
            if (!pool) {
                logf("no web views: %s", pool.error().message.c_str());
                return nullptr;
            }
            return host.host_web_views(*pool);
        },
        [&loop, &limits] {
            webServer::Options options;
            options.limits = limits;
            options.service_base = BuildSettings::main_host();
            return webServer::init(loop, std::move(options));
        },
        BuildSettings::main_host(),
        BuildSettings::statistics_app_id(),
        BuildSettings::crash_reporter_app_id(),
        folders.library,
        &devices.pasteboard,
    });
    AppLifecycle lifecycle;
    lifecycle.set_delegate(delegate);
    LaunchOptions options;
    if (!urls.empty()) {
        options["url"] = urls.front();
    }
    lifecycle.finish_launching(options);
    application.on_open_url = [&lifecycle, &host](const std::string& url) {
        host.present();
        lifecycle.open_url(url);
    };
    application.on_activate = [&host] {
        host.present();
    };

    http::CurlHttpClient http(loop, static_cast<long>(limits.own_client_connections));
    // The renderer search and the cast panel share one control point.
    upnp::DlnaControlPoint::set_shared(std::make_shared<upnp::DlnaControlPoint>(loop, http));
    // Desktops have no gravity sensor.
    HeadlessDeviceMotion motion(loop, false);
    FDownLoaderManager downloader(loop, http);
    AppScreens::install(ui, AppScreens::Services{
                                *delegate,
                                downloader,
                                statistics,
                                sounds,
                                audio_session,
                                [](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                                    auto player = SdlLoopingAudioPlayer::open(path);
                                    if (!player) {
                                        logf("keep-alive sound: %s", player.error().message.c_str());
                                        return nullptr;
                                    }
                                    return std::move(*player);
                                },
                                http,
                                MediaPlayerEngine::factory(loop),
                                devices.screen,
                                devices.volume,
                                devices.photo_album,
                                nullptr,
                                &devices.url_opener,
                                &motion,
                            });
    // Closing the window quits: the transfers pause where they are, and the list stays saved.
    wind_down = [&downloader] {
        downloader.pause_all();
    };
    host.on_close = [&wind_down, &loop] {
        wind_down();
        loop.quit();
    };
    DesktopLifecycle window_lifecycle(host.window(), lifecycle);
    host.present();
    window_lifecycle.update();
    for (std::size_t i = 1; i < urls.size(); ++i) {
        lifecycle.open_url(urls[i]);
    }
    loop.run();
    // The screens go before the services they were given.
    ui.window().teardown();
    upnp::DlnaControlPoint::set_shared(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run_app(argc, argv);
    } catch (const std::exception& error) {
        vz::logf("verezod: %s", error.what());
    } catch (...) {
        vz::log_line("verezod: stopped by an unknown error");
    }
    return 1;
}
