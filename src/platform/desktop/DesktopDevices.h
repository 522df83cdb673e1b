#pragma once

#include "platform/desktop/DesktopPasteboard.h"
#include "platform/desktop/DesktopScreen.h"
#include "platform/desktop/DesktopSystemVolume.h"
#include "platform/desktop/DesktopUrlOpener.h"
#include "platform/device/FolderPhotoAlbum.h"

#include <string>

namespace vz {

class DesktopHost;
class EventLoop;

// Where the photo album saves on the desktop: Verezod in the user's XDG Pictures folder.
[[nodiscard]] std::string desktop_photo_folder();

// The device services of the desktop, made once by main() for the screens that need them. The
// volume's output is the player's audio gain; main() points it there.
struct DesktopDevices {
    DesktopDevices(EventLoop& loop, DesktopHost& host);

    DesktopScreen screen;
    DesktopOrientation orientation;
    DesktopPasteboard pasteboard;
    DesktopUrlOpener url_opener;
    DesktopSystemVolume volume;
    // Saves to Verezod in the XDG Pictures folder.
    FolderPhotoAlbum photo_album;
};

} // namespace vz
