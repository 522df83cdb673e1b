/*
 * Builds the album folder path inside the user's XDG Pictures directory, falling back to Pictures
 * under the home directory when no such directory is set.
 */
#include "platform/desktop/DesktopPhotoAlbum.h"

#include <glib.h>

namespace vz {

std::string desktop_photo_folder() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    const std::string base =
        pictures != nullptr ? std::string(pictures) : std::string(g_get_home_dir()) + "/Pictures";
    return base + "/Verezod";
}

} // namespace vz
