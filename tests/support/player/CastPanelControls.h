#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "player/dlnaPanelController.h"

#include <string>
#include <utility>
#include <vector>

namespace vz::test {

struct CastPanelControl {
    const char* name;
    View* view;
};

// The cast panel's controls and labels, by outlet name, from the top of the panel.
inline std::vector<CastPanelControl> cast_panel_controls(dlnaPanelController& panel) {
    return {
        {"videoNameLabel", &panel.videoNameLabel()},
        {"tvNameLabel", &panel.tvNameLabel()},
        {"videoTimeLabel", &panel.videoTimeLabel()},
        {"progressBar", &panel.progressBar()},
        {"videoDurationLabel", &panel.videoDurationLabel()},
        {"btnVideoBack", &panel.btnVideoBack()},
        {"btnPlayPause", &panel.btnPlayPause()},
        {"btnVideoGo", &panel.btnVideoGo()},
        {"btnVolumeDecrease", &panel.btnVolumeDecrease()},
        {"btnVolumePlus", &panel.btnVolumePlus()},
        {"btnBackView", &panel.btnBackView()},
        {"btnStopDlna", &panel.btnStopDlna()},
    };
}

// Where each of them lies in the window, by name.
inline std::vector<std::pair<std::string, Rect>> cast_panel_frames(dlnaPanelController& panel) {
    std::vector<std::pair<std::string, Rect>> frames;
    for (const CastPanelControl& control : cast_panel_controls(panel)) {
        frames.emplace_back(control.name, control.view->convert_rect_to(control.view->bounds(), nullptr));
    }
    return frames;
}

} // namespace vz::test
