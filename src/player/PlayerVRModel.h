/*
 * Declares the VR model. It keeps a setup, plus a render control that exists only after
 * startOnRenderView; play and pause are forwarded to that control when it is present.
 */
#pragma once

#include "player/PlayerFacilities.h"

#include <cstdint>
#include <memory>

namespace vz {

class View;

// VR rendering of the engine's picture.
class PlayerVRModel {
public:
    PlayerVRModel(VRFacility& facility, std::int64_t projectionMode, std::int64_t displayMode,
                  std::int64_t interactiveMode, bool pinchEnabled);

    void startOnRenderView(std::shared_ptr<View> view, std::shared_ptr<View> renderPorvider,
                           bool viaHardwareAccelerate);
    void play();
    void pause();

private:
    VRFacility& m_facility;
    VRSetup m_setup;
    std::unique_ptr<VRRenderControl> m_control;
};

} // namespace vz
