/*
 * Carries out the cast and orientation controls for the player controls that own it. install()
 * adds the cast button and binds it and the rotate button through the controls' weak pointer, so a
 * tap after the controls are released does nothing. On a phone, install() also starts motion
 * updates, whose gravity samples pick an orientation code. The cast button opens a device search
 * as a sheet. The chosen device comes back through loadDlnaPanelView(), which starts casting the
 * model's video and pushes the panel one loop turn later if the player is still on its navigation
 * stack. The forced-portrait flag is shared by the rotate button, motion handling and the cast
 * panel.
 */
#include "player/PlayerCastEntry.h"

#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerViewModel.h"
#include "player/SearchDeviceViewController.h"
#include "player/dlnaPanelController.h"

#include <algorithm>
#include <cmath>

namespace vz {

PlayerCastEntry::PlayerCastEntry(PlayerControlVC& controls, bool isIpad, DeviceMotion* motion)
    : m_controls(controls), m_isIpad(isIpad), m_motion(motion) {}

PlayerCastEntry::~PlayerCastEntry() {
    stopMotionManager();
}

void PlayerCastEntry::install(View& bar, Button& roateViewBtn) {
    m_dlnaButton = std::make_shared<Button>(ButtonType::Custom);
    m_dlnaButton->set_title("投屏");
    m_dlnaButton->set_title_color(Color::white());
    bar.add_subview(m_dlnaButton);
    std::weak_ptr<Screen> weak_controls = m_controls.weak_from_this();
    // wire captures by reference and runs only inside install(); each action it builds copies just
    // the weak pointer and the member pointer.
    auto wire = [&](Button& button, const char* name, void (PlayerCastEntry::*action)()) {
        button.add_target(&m_controls, name, ControlEvent::TouchUpInside, [weak_controls, action](Control&) {
            if (auto controls = std::static_pointer_cast<PlayerControlVC>(weak_controls.lock())) {
                (controls->castEntry().*action)();
            }
        });
    };
    wire(roateViewBtn, "rotateAction:", &PlayerCastEntry::rotateAction);
    wire(*m_dlnaButton, "onDlnaAction:", &PlayerCastEntry::onDlnaAction);
    m_dlnaManager = upnp::DlnaControlPoint::shared();
    if (m_isIpad) {
        roateViewBtn.set_hidden(true);
    } else {
        startMotionManager();
    }
}

void PlayerCastEntry::startMotionManager() {
    if (m_isIpad) {
        return;
    }
    if (!m_motion) {
        log_line("Device Motion UnAvailable");
        return;
    }
    m_motion->set_update_interval(kMotionInterval);
    if (!m_motion->available()) {
        log_line("Device Motion UnAvailable");
        return;
    }
    log_line("Device Motion Available");
    std::weak_ptr<Screen> weak_controls = m_controls.weak_from_this();
    m_motion->start_updates([weak_controls](const MotionSample& sample) {
        if (auto controls = std::static_pointer_cast<PlayerControlVC>(weak_controls.lock())) {
            controls->castEntry().handleDeviceMotion(sample);
        }
    });
    // Records that stop_updates() is owed; stopMotionManager() calls it only when this is set.
    m_motion_started = true;
}

void PlayerCastEntry::stopMotionManager() {
    if (m_motion_started && m_motion) {
        m_motion->stop_updates();
    }
    m_motion_started = false;
}

void PlayerCastEntry::handleDeviceMotion(const MotionSample& sample) {
    const double x = sample.gravity.x;
    const double y = sample.gravity.y;
    // The larger gravity axis decides. For example, x 0.2 and y -0.8 give code 1, while x 0.7 and
    // y 0.3 give code 3. Below 0.6 on the deciding axis, the previous code stays.
    if (std::fabs(y) >= std::fabs(x)) {
        if (y >= kClearTilt) {
            m_deviceOrientation = 2;
        } else if (y <= -kClearTilt) {
            m_deviceOrientation = 1;
        }
    } else if (x >= kClearTilt) {
        m_deviceOrientation = 3;
    } else if (x <= -kClearTilt) {
        m_deviceOrientation = 4;
    }
    // Code 0 means no clear tilt has been seen yet; a code equal to the controls' orientation
    // needs no change.
    if (m_deviceOrientation == 0 || m_deviceOrientation == m_controls.uiOrientation()) {
        return;
    }
    // Only codes 3 and 4 are forced, and not while portrait is forced; codes 1 and 2 never rotate
    // the controls from here.
    if (!m_isForcePortrait && (m_deviceOrientation == 3 || m_deviceOrientation == 4)) {
        m_controls.forceOrientationSet(static_cast<int>(m_deviceOrientation));
    }
}

void PlayerCastEntry::rotateAction() {
    m_isForcePortrait = !m_isForcePortrait;
    // The flag toggles: forcing portrait sets code 1, and releasing it sets code 4.
    m_controls.forceOrientationSet(m_isForcePortrait ? 1 : 4);
}

void PlayerCastEntry::onDlnaAction() {
    auto model = m_controls.model().lock();
    if (!model) {
        return;
    }
    // A model size of 0 gets the local-file tip instead of a device search.
    if (model->model().size == 0) {
        m_controls.show_video_tip(kLocalFileTip);
        return;
    }
    if (!m_dlnaManager) {
        log_line("dlna: no control point, nothing to cast with");
        return;
    }
    UiContext& ui = m_controls.ui();
    auto search = std::make_shared<SearchDeviceViewController>(ui);
    auto navigation = std::make_shared<NavigationScreen>(ui, "navigationViewController", search);
    // A sheet leaves the player on screen, so closing it sends the player no appearance and
    // toggles nothing.
    navigation->set_presentation_style(PresentationStyle::Sheet);
    // Presents from the controls' navigation screen when there is one, otherwise from the controls
    // themselves.
    Screen* presenter = m_controls.navigation_screen();
    (presenter ? *presenter : static_cast<Screen&>(m_controls)).present(navigation, true);
    // The choice may come after the player has closed; then it opens nothing.
    std::weak_ptr<Screen> weak_controls = m_controls.weak_from_this();
    search->connectedDevice = [weak_controls](const std::string& name) {
        if (auto controls = std::static_pointer_cast<PlayerControlVC>(weak_controls.lock())) {
            controls->castEntry().loadDlnaPanelView(name);
        }
    };
    // State 1 is toggled through onAction(), whose delegate play() pauses a playing engine.
    if (m_controls.playerState() == 1) {
        m_controls.onAction();
    }
}

bool PlayerCastEntry::player_on_stack() const {
    // The controls' parent is the player screen, and the test is whether that parent is on its
    // navigation stack.
    Screen* player = m_controls.parent();
    NavigationScreen* navigation = player ? player->navigation_screen() : nullptr;
    if (!navigation) {
        return false;
    }
    const auto& stack = navigation->stack();
    return std::any_of(stack.begin(), stack.end(),
                       [player](const auto& screen) { return screen.get() == player; });
}

void PlayerCastEntry::loadDlnaPanelView(const std::string& name) {
    auto model = m_controls.model().lock();
    // Both checks catch a device chosen after the player closed.
    if (!model || !player_on_stack()) {
        logf("dlna: the player has closed, %s opens no panel", name.c_str());
        return;
    }
    if (m_controls.playerState() == 1) {
        m_controls.onAction();
    }
    // The cast yields null when the instantiated screen is not a dlnaPanelController; that case
    // ends here with a log line.
    auto panel = std::dynamic_pointer_cast<dlnaPanelController>(
        m_controls.ui().screens().instantiate_from_interface_file("dlnaPanelController"));
    if (!panel) {
        log_line("dlna: no cast panel");
        return;
    }
    panel->setDlnaManager(m_dlnaManager);
    panel->setPlayerVcDelegate(std::static_pointer_cast<PlayerControlVC>(m_controls.shared_from_this()));
    panel->setDeviceName(name);
    const PlayerModel& video = model->model();
    panel->startDlnaByUrl(video.url, video.title, video.cookie, video.size);
    // On a phone, casting forces portrait and records it, so motion samples no longer force
    // landscape.
    if (!m_isIpad) {
        m_isForcePortrait = true;
        m_controls.forceOrientationSet(1);
    }
    std::weak_ptr<Screen> weak_controls = m_controls.weak_from_this();
    // The push is posted to the loop, and the stack is checked again there because the player may
    // close in between.
    m_controls.ui().loop().post([weak_controls, panel] {
        auto controls = std::static_pointer_cast<PlayerControlVC>(weak_controls.lock());
        if (!controls || !controls->castEntry().player_on_stack()) {
            log_line("dlna: the player has closed before its cast panel came");
            return;
        }
        // The parent and its navigation screen exist here because player_on_stack() has just
        // returned true.
        controls->parent()->navigation_screen()->push(panel, true);
    });
}

} // namespace vz
