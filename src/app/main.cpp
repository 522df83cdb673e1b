#include "base/AppFolders.h"
#include "base/GLibLoop.h"
#include "base/Log.h"
#include "downloads/FDownLoaderManager.h"
#include "downloads/webServer.h"
#include "platform/device/AppLifecycle.h"
#include "platform/device/FolderPhotoAlbum.h"
#include "platform/device/HeadlessAudioSession.h"
#include "platform/device/HeadlessBackgroundTasks.h"
#include "platform/device/HeadlessDeviceScreen.h"
#include "platform/device/HeadlessDeviceMotion.h"
#include "platform/device/HeadlessOrientation.h"
#include "platform/device/HeadlessSystemSounds.h"
#include "platform/device/HeadlessSystemVolume.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/device/SystemDevice.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "platform/services/StatisticsClient.h"
#include "platform/ui/UiContext.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "player/MediaPlayerEngine.h"
#include "shell/AppDelegate.h"
#include "shell/AppScreens.h"
#include "shell/BuildSettings.h"

#include <exception>

namespace {

int run_app() {
    using namespace vz;
    GLibLoop loop;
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
    // No backlight is touched: the brightness is the app's own value, from full, by which a
    // host may dim its window; the volume is the app's own output level.
    HeadlessDeviceScreen device_screen;
    device_screen.set_brightness(1.0);
    HeadlessOrientation orientation(&device_screen);
    HeadlessSystemVolume volume(1.0F);
    FolderPhotoAlbum album(loop, folders.documents + "/Photos");

    auto delegate = std::make_shared<AppDelegate>(AppDelegate::Services{
        loop,
        statistics,
        device,
        audio_session,
        background_tasks,
        orientation,
        [](const std::string& app_id) { CrashReporter::start(app_id); },
        [&loop, &folders]() -> std::shared_ptr<web::WebProcessPool> {
            auto pool = web::WebKitGtkProcessPool::create(loop, folders.library);
            if (!pool) {
                logf("no web views: %s", pool.error().message.c_str());
                return nullptr;
            }
            return *pool;
        },
        [&loop] { return webServer::init(loop); },
        BuildSettings::main_host(),
        BuildSettings::statistics_app_id(),
        BuildSettings::crash_reporter_app_id(),
        folders.library,
    });
    AppLifecycle lifecycle;
    lifecycle.set_delegate(delegate);
    lifecycle.finish_launching();

    http::CurlHttpClient http(loop);
    // The renderer search and the cast panel share one control point.
    upnp::DlnaControlPoint::set_shared(std::make_shared<upnp::DlnaControlPoint>(loop, http));
    // Desktops have no gravity sensor.
    HeadlessDeviceMotion motion(loop, false);
    FDownLoaderManager downloader(loop, http);
    // Until the desktop host draws it, the interface runs in a phone-sized window of its own.
    UiContext ui(loop, Size{390, 844});
    orientation.set_window(&ui.window());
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
                                device_screen,
                                volume,
                                album,
                                nullptr,
                                nullptr,
                                &motion,
                            });
    lifecycle.become_active();
    loop.run();
    upnp::DlnaControlPoint::set_shared(nullptr);
    return 0;
}

} // namespace

int main() {
    try {
        return run_app();
    } catch (const std::exception& error) {
        vz::logf("verezod: %s", error.what());
    } catch (...) {
        vz::log_line("verezod: stopped by an unknown error");
    }
    return 1;
}
