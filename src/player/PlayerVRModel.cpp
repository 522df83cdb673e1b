/*
 * Collects the VR setup in two steps, the modes at construction and the target views at start. It
 * then asks the facility for a render control and resumes it.
 */
#include "player/PlayerVRModel.h"

namespace vz {

PlayerVRModel::PlayerVRModel(VRFacility& facility, std::int64_t projectionMode, std::int64_t displayMode,
                             std::int64_t interactiveMode, bool pinchEnabled)
    : m_facility(facility) {
    m_setup.projection_mode = projectionMode;
    m_setup.display_mode = displayMode;
    m_setup.interactive_mode = interactiveMode;
    m_setup.pinch_enabled = pinchEnabled;
}

void PlayerVRModel::startOnRenderView(std::shared_ptr<View> view, std::shared_ptr<View> renderPorvider,
                                      bool viaHardwareAccelerate) {
    m_setup.provider = std::move(renderPorvider);
    m_setup.hardware_accelerated = viaHardwareAccelerate;
    m_setup.render_on = std::move(view);
    // Each start builds a new control and drops the previous one. A null control leaves play and
    // pause doing nothing.
    m_control = m_facility.make_render_control(m_setup);
    if (m_control) {
        m_control->resume();
    }
}

void PlayerVRModel::play() {
    if (m_control) {
        m_control->resume();
    }
}

void PlayerVRModel::pause() {
    if (m_control) {
        m_control->pause();
    }
}

} // namespace vz
