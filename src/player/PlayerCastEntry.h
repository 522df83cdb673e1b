#pragma once

#include "platform/device/DeviceMotion.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

class Button;
class PlayerControlVC;
class View;
namespace upnp {
class DlnaControlPoint;
}

// How the player controls steer the orientation and hand a video over to a TV: device motion
// between the two landscape sides on a phone, the rotate button, and the cast button that opens
// the renderer search and then the cast panel. Owned by the controls, which it outlives never.
class PlayerCastEntry {
public:
    static constexpr double kMotionInterval = 1.0;
    static constexpr double kClearTilt = 0.6;
    static constexpr const char* kLocalFileTip = "本地文件不支持投屏";

    PlayerCastEntry(PlayerControlVC& controls, bool isIpad, DeviceMotion* motion);
    ~PlayerCastEntry();
    PlayerCastEntry(const PlayerCastEntry&) = delete;
    PlayerCastEntry& operator=(const PlayerCastEntry&) = delete;

    // At the controls' set-up: the cast button goes into the bar, the rotate button gets its
    // action (a tablet hides it), the control point is taken, and a phone starts device motion.
    void install(View& bar, Button& roateViewBtn);
    // At uninstall.
    void stopMotionManager();

    void startMotionManager();
    void handleDeviceMotion(const MotionSample& sample);
    void rotateAction();
    void onDlnaAction();
    void loadDlnaPanelView(const std::string& name);

    [[nodiscard]] bool isForcePortrait() const { return m_isForcePortrait; }
    void setIsForcePortrait(bool force) { m_isForcePortrait = force; }
    [[nodiscard]] std::int64_t deviceOrientation() const { return m_deviceOrientation; }
    [[nodiscard]] Button& dlnaButton() const { return *m_dlnaButton; }

private:
    // Whether the player screen is still on its navigation stack.
    [[nodiscard]] bool player_on_stack() const;

    PlayerControlVC& m_controls;
    const bool m_isIpad;
    DeviceMotion* m_motion;
    bool m_motion_started{false};
    bool m_isForcePortrait{false};
    std::int64_t m_deviceOrientation{0};
    std::shared_ptr<upnp::DlnaControlPoint> m_dlnaManager;
    std::shared_ptr<Button> m_dlnaButton;
};

} // namespace vz
