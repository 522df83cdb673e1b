#pragma once

#include "platform/device/AudioSession.h"
#include "platform/device/DeviceScreen.h"
#include "platform/device/DeviceMotion.h"
#include "platform/device/LoopingAudioPlayer.h"
#include "platform/device/PhotoAlbum.h"
#include "platform/device/ReachabilityMonitor.h"
#include "platform/device/SystemSounds.h"
#include "platform/device/SystemVolume.h"
#include "platform/device/UrlOpener.h"
#include "platform/http/HttpClient.h"
#include "platform/services/LoginKit.h"
#include "platform/services/StatisticsClient.h"
#include "player/PlayerEngine.h"

#include <functional>
#include <memory>
#include <string>

namespace vz {

class AppDelegate;
class FDownLoaderManager;
class UiContext;
class tabBarController;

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
        // The service's JSON API, the splash picture and the player's requests go through it.
        http::HttpClient& http;
        // The player screen's video engine and its device services.
        PlayerEngineFactory make_player_engine;
        DeviceScreen& screen;
        SystemVolume& volume;
        PhotoAlbum& album;
        // Device services that outlive the screens; without them the desktop's own (GIO) are made.
        ReachabilityMonitor* reachability{nullptr};
        UrlOpener* url_opener{nullptr};
        // The player's gravity sensor; none counts as unavailable.
        DeviceMotion* motion{nullptr};
        // The one-click login kit; without one, the stand-in kit asks the carrier gateway of the
        // build settings.
        LoginKit* login_kit{nullptr};
    };

    // Registers the screens, reads the segues and makes the root the window's root screen.
    // Returns the tab shell.
    static std::shared_ptr<tabBarController> install(UiContext& ui, const Services& services);
};

} // namespace vz
