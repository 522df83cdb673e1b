#pragma once

#include "base/EventLoop.h"
#include "platform/ui/Screen.h"
#include "platform/upnp/DlnaListener.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

class Button;
class Label;
class PlayerControlVC;
class Slider;
class webServer;
namespace upnp {
class DlnaControlPoint;
}

// The remote control of one video playing on a DLNA renderer: play and pause, jumps of 10 s,
// volume steps of 5, a seek slider and the position, polled every second. The renderer fetches
// the video from the local server, never from its own URL.
class dlnaPanelController : public Screen, public upnp::DlnaListener {
public:
    static constexpr const char* kClassName = "dlnaPanelController";
    static constexpr std::int64_t kPollMs = 1000;
    static constexpr int kJumpSeconds = 10;
    static constexpr int kVolumeStep = 5;

    struct Services {
        bool isIpad{false};
        // The app's local server, through which the renderer fetches the video.
        std::shared_ptr<webServer> localServer;
    };

    dlnaPanelController(UiContext& ui, Services services);
    ~dlnaPanelController() override;

    // Set by the player controls before the view loads.
    void setDlnaManager(std::weak_ptr<upnp::DlnaControlPoint> manager) { m_dlnaManager = std::move(manager); }
    void setPlayerVcDelegate(std::weak_ptr<PlayerControlVC> controls) {
        m_playerVcDelegate = std::move(controls);
    }
    void setDeviceName(std::string name) { m_deviceName = std::move(name); }
    // Chooses the address that the renderer fetches and hands it to the control point.
    void startDlnaByUrl(const std::string& url, const std::string& name, const std::string& cookie,
                        std::int64_t filesize);

    // The address given to the renderer; empty when there is none.
    [[nodiscard]] const std::string& castUrl() const { return m_castUrl; }
    [[nodiscard]] const std::string& status() const { return m_status; }
    [[nodiscard]] bool polling() const { return m_timer.active(); }

    // Actions of the buttons and the slider.
    void onPlayPause();
    void onVideoBackAction();
    void onVideoGoAction();
    void onVolumeDecreaseAction();
    void onVolumePlusAction();
    void progressChangedAction();
    void onStopDlnaAction();
    void onBackViewAction();
    // The back button: the panel goes, the TV keeps playing.
    bool back_action() override {
        onBackViewAction();
        return true;
    }
    void loadDlnaTime();

    // Outlets, for tests.
    [[nodiscard]] Button& btnPlayPause() const { return *m_btnPlayPause; }
    [[nodiscard]] Button& btnVideoBack() const { return *m_btnVideoBack; }
    [[nodiscard]] Button& btnVideoGo() const { return *m_btnVideoGo; }
    [[nodiscard]] Button& btnVolumeDecrease() const { return *m_btnVolumeDecrease; }
    [[nodiscard]] Button& btnVolumePlus() const { return *m_btnVolumePlus; }
    [[nodiscard]] Slider& progressBar() const { return *m_progressBar; }
    [[nodiscard]] Label& videoTimeLabel() const { return *m_videoTimeLabel; }
    [[nodiscard]] Label& videoDurationLabel() const { return *m_videoDurationLabel; }
    [[nodiscard]] Label& videoNameLabel() const { return *m_videoNameLabel; }
    [[nodiscard]] Label& tvNameLabel() const { return *m_tvNameLabel; }
    [[nodiscard]] Button& btnStopDlna() const { return *m_btnStopDlna; }
    [[nodiscard]] Button& btnBackView() const { return *m_btnBackView; }

    // Screen.
    void load_view() override;
    void view_did_load() override;
    void view_will_layout_subviews() override;
    void view_did_appear(bool animated) override;
    void view_did_disappear(bool animated) override;
    [[nodiscard]] bool should_autorotate() const override { return false; }
    [[nodiscard]] OrientationMask supported_interface_orientations() const override;

    // DlnaListener: renderer replies, on a background thread.
    void on_position(long rel_time, long track_duration, const std::string& track_uri) override;
    void on_volume(const std::string& current_volume) override;

private:
    [[nodiscard]] std::shared_ptr<upnp::DlnaControlPoint> manager() const;
    [[nodiscard]] std::weak_ptr<upnp::DlnaListener> weak_listener();
    // Whether coming on screen starts the renderer: there is an address for it and a control point.
    [[nodiscard]] bool will_start_renderer() const;
    void show_position(long rel_time, long track_duration, const std::string& track_uri);
    // Lays the controls out for the window, in one column that fits its width and height.
    void layout_panel();
    void close(bool stop_renderer);

    EventLoop& m_loop;
    Services m_services;
    std::weak_ptr<upnp::DlnaControlPoint> m_dlnaManager;
    std::weak_ptr<PlayerControlVC> m_playerVcDelegate;
    std::string m_name;
    std::string m_deviceName;
    std::string m_status{"paused"};
    std::string m_castUrl;
    bool m_closed{false};
    Timer m_timer;

    std::shared_ptr<Button> m_btnPlayPause;
    std::shared_ptr<Button> m_btnVideoBack;
    std::shared_ptr<Button> m_btnVideoGo;
    std::shared_ptr<Button> m_btnVolumeDecrease;
    std::shared_ptr<Button> m_btnVolumePlus;
    std::shared_ptr<Slider> m_progressBar;
    std::shared_ptr<Label> m_videoTimeLabel;
    std::shared_ptr<Label> m_videoDurationLabel;
    std::shared_ptr<Label> m_videoNameLabel;
    std::shared_ptr<Label> m_tvNameLabel;
    std::shared_ptr<Button> m_btnStopDlna;
    std::shared_ptr<Button> m_btnBackView;
};

} // namespace vz
