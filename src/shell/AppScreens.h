#pragma once

#include "platform/device/AudioSession.h"
#include "platform/device/DeviceMotion.h"
#include "platform/device/LoopingAudioPlayer.h"
#include "platform/device/SystemSounds.h"
#include "platform/services/StatisticsClient.h"
#include "player/PlayerEngine.h"

#include <functional>
#include <memory>
#include <string>

namespace vz {

class AppDelegate;
class DownloadTabShell;
class FDownLoaderManager;
class UiContext;
namespace http {
class HttpClient;
}

// The app's screens: the registry entries behind the segues, and the root navigation stack
// holding the tab shell. Runs after the launch sequence, so the pages find the process-wide
// values set.
struct AppScreens {
    struct Services {
        AppDelegate& delegate;
        FDownLoaderManager& downloader;
        StatisticsClient& statistics;
        SystemSounds& sounds;
        AudioSession& audio_session;
        std::function<std::unique_ptr<LoopingAudioPlayer>(const std::string& path)> open_audio_player;
        // The player screen's service requests and its video engine.
        http::HttpClient& http;
        PlayerEngineFactory make_player_engine;
        // The player's gravity sensor; none counts as unavailable.
        DeviceMotion* motion{nullptr};
    };

    // Registers the screens, reads the segues and makes the root the window's root screen.
    // Returns the tab shell.
    static std::shared_ptr<DownloadTabShell> install(UiContext& ui, const Services& services);
};

} // namespace vz
