#include "shell/AppScreens.h"

#include "base/Log.h"
#include "downloads/SecondViewController.h"
#include "platform/media/CameraCaptureSession.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "player/PlayerVC.h"
#include "shell/AppDelegate.h"
#include "shell/DownloadTabShell.h"
#include "shell/scanViewController.h"

namespace vz {

std::shared_ptr<DownloadTabShell> AppScreens::install(UiContext& ui, const Services& services) {
    const AppGlobals& globals = services.delegate.globals();
    ScreenRegistry& registry = ui.screens();
    registry.register_screen(SecondViewController::kClassName, [services, &globals](UiContext& context) {
        return std::make_shared<SecondViewController>(
            context, SecondViewController::Services{globals.main_host, globals.userAgent, globals.processPool,
                                                    services.downloader, services.statistics, services.sounds,
                                                    services.audio_session, services.open_audio_player});
    });
    registry.register_screen(PlayerVC::kClassName,
                             [](UiContext& context) { return std::make_shared<PlayerVC>(context); });
    registry.register_screen(scanViewController::kClassName, [](UiContext& context) {
        EventLoop& loop = context.loop();
        return std::make_shared<scanViewController>(
            context, scanViewController::Services{
                         [&loop]() -> std::unique_ptr<CaptureSession> {
                             return std::make_unique<CameraCaptureSession>(loop);
                         },
                         nullptr});
    });
    if (registry.segues().empty()) {
        if (auto loaded = registry.load_segues("Main"); !loaded) {
            logf("no segues: %s", loaded.error().message.c_str());
        }
    }

    auto downloads = std::static_pointer_cast<SecondViewController>(
        registry.instantiate(SecondViewController::kClassName));
    auto shell = std::make_shared<DownloadTabShell>(ui, services.delegate.localServer(), downloads);
    auto root = std::make_shared<NavigationScreen>(ui, "navigationViewController", shell);
    ui.window().set_root_screen(root);
    shell->load_view_if_needed();
    return shell;
}

} // namespace vz
