/*
 * Builds the desktop device services and points the photo album at an app folder inside the user's
 * pictures directory.
 */
#include "platform/desktop/DesktopDevices.h"

#include <glib.h>

namespace vz {

std::string desktop_photo_folder() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    // Without an XDG pictures entry, the folder falls back to the home directory plus /Pictures.
    const std::string base =
        pictures != nullptr ? std::string(pictures) : std::string(g_get_home_dir()) + "/Pictures";
    return base + "/Verezod";
}

DesktopDevices::DesktopDevices(EventLoop& loop, DesktopHost& host)
    : screen(host), orientation(host), photo_album(loop, desktop_photo_folder()) {}

} // namespace vz
