#pragma once

#include "platform/device/SystemVolumeView.h"

namespace vz {

// The system volume view as the controls place it: without its route button.
class PlayerVolumeView : public SystemVolumeView {
public:
    explicit PlayerVolumeView(SystemVolume& volume, Rect frame = {});
};

} // namespace vz
