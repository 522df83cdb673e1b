#pragma once

#include "platform/device/FolderPhotoAlbum.h"
#include "platform/device/HeadlessDeviceScreen.h"
#include "platform/device/HeadlessSystemSounds.h"
#include "platform/device/HeadlessSystemVolume.h"
#include "platform/services/StatisticsClient.h"
#include "player/PlayerVC.h"

#include <functional>
#include <string>
#include <vector>

namespace vz::test {

// The device services of the player screen, headless, with a landscape screen and a photo
// album in a folder of the caller's. The orientation codes it is asked for are kept as
// "<code> <screen class or none>", and handed to on_orientation where a test turns its window.
struct PlayerDevices {
    PlayerDevices(EventLoop& loop, const std::string& album_folder) : album(loop, album_folder) {
        screen.set_interface_orientation(InterfaceOrientations::LandscapeRight);
    }

    [[nodiscard]] PlayerVC::Services services(EventLoop& loop, http::HttpClient& http,
                                              const std::string& main_host, PlayerEngineFactory make_engine,
                                              bool isIpad) {
        return PlayerVC::Services{loop, http, main_host, std::move(make_engine), controls_services(isIpad)};
    }

    [[nodiscard]] PlayerControlVC::Services controls_services(bool isIpad) {
        return PlayerControlVC::Services{isIpad,
                                         [this](int code, Screen* on) {
                                             orientation_codes.push_back(std::to_string(code) + " " +
                                                                         (on ? on->class_name() : "none"));
                                             if (on_orientation) {
                                                 on_orientation(code);
                                             }
                                         },
                                         screen,
                                         volume,
                                         sounds,
                                         album,
                                         statistics};
    }

    HeadlessDeviceScreen screen;
    HeadlessSystemVolume volume{0.5F, 1.0F};
    HeadlessSystemSounds sounds;
    FolderPhotoAlbum album;
    StatisticsClient statistics;
    std::vector<std::string> orientation_codes;
    std::function<void(int code)> on_orientation;
};

} // namespace vz::test
