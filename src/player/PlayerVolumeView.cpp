/*
 * Builds the player's volume view with its route button turned off.
 */
#include "player/PlayerVolumeView.h"

namespace vz {

PlayerVolumeView::PlayerVolumeView(SystemVolume& volume, Rect frame) : SystemVolumeView(volume, frame) {
    set_shows_route_button(false);
}

} // namespace vz
