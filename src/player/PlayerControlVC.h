#pragma once

#include "base/EventLoop.h"
#include "platform/ui/Screen.h"
#include "player/BitrateMapItem.h"
#include "player/PlayerActions.h"
#include "player/PlayerCastEntry.h"
#include "player/customGesture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {

class ActivityIndicator;
class Button;
class DeviceScreen;
class Label;
class PhotoAlbum;
class PlayerControlDelegate;
class PlayerLabelView;
class PlayerProgressView;
class PlayerViewModel;
class Slider;
class StatisticsClient;
class SystemSounds;
class SystemVolume;
class SystemVolumeView;
class TapRecognizer;
class TouchOptimizationView;

namespace upnp {
class DlnaControlPoint;
}

// The controls over the video: bars with the title, the buttons and the progress bar, the
// information labels, the menus and the tips. They carry out the view model's PlayerActions,
// turn taps, pans and long presses into its PlayerControlDelegate requests, and hide their bars
// after a short idle time.
class PlayerControlVC : public Screen, public PlayerActions, public CustomGestureDelegate {
public:
    static constexpr const char* kClassName = "PlayerControlVC";
    static constexpr std::int64_t kRefreshMs = 500;
    static constexpr std::int64_t kTapMs = 300;
    static constexpr std::int64_t kLongTouchMs = 800;
    static constexpr std::int64_t kTipMs = 2000;
    static constexpr std::int64_t kUnblockMs = 2000;
    static constexpr double kIdleSeconds = 3.0;
    static constexpr double kEdgeX = 30;
    static constexpr double kEdgeY = 60;
    static constexpr double kDecideDistance = 16;
    static constexpr double kSeekSecondsPerWidth = 500.0;
    static constexpr float kFastRate = 2.9F;
    static constexpr std::uint32_t kLongTouchSound = 1520;
    static constexpr double kBarHeight = 44;

    struct Services {
        bool isIpad{false};
        // Asks the app to turn the interface to an orientation code (0 release, 1 portrait,
        // 3 and 4 landscape); the screen is absent while the controls are being released.
        std::function<void(int code, Screen* screen)> forceOrientationSet;
        DeviceScreen& screen;
        SystemVolume& volume;
        SystemSounds& sounds;
        PhotoAlbum& album;
        StatisticsClient& statistics;
        // The gravity sensor; none or an unavailable one leaves the orientation to the buttons.
        DeviceMotion* motion{nullptr};
    };

    PlayerControlVC(UiContext& ui, Services services);
    ~PlayerControlVC() override;

    void setDelegate(std::weak_ptr<PlayerControlDelegate> delegate) { m_delegate = std::move(delegate); }
    void setModel(std::weak_ptr<PlayerViewModel> model) { m_model = std::move(model); }
    [[nodiscard]] std::weak_ptr<PlayerViewModel> model() const { return m_model; }
    [[nodiscard]] std::int64_t playerState() const { return m_playerState; }
    [[nodiscard]] int uiOrientation() const { return m_uiOrientation; }
    [[nodiscard]] float rate_now() const { return m_rate_now; }
    [[nodiscard]] const std::string& touch_type() const { return m_touch_type; }
    [[nodiscard]] const std::vector<BitrateMapItem>& sortedIndexList() const { return m_sortedIndexList; }

    // Records the code and asks the app to force it.
    void forceOrientationSet(int code);
    void enableTouchOptimization(bool on);
    // Device motion, the rotate button and the cast entry.
    [[nodiscard]] PlayerCastEntry& castEntry() { return m_castEntry; }
    void setIsForcePortrait(bool force) { m_castEntry.setIsForcePortrait(force); }

    // Actions of the buttons and panels; the tags are the buttons' tags.
    void onAction();
    void onBack();
    void onClickSpeed();
    void onSpeedChange(int tag);
    void onScale();
    void onScaleChange(int tag);
    void onResolutionChange(int tag);
    void onSnapshot();
    void onDownload();

    // The tip box.
    void show_touch_view(const std::string& text);
    void hide_touch_view();

    // The system volume through its slider; 0 without one.
    void setVolume(float volume);
    [[nodiscard]] float getVolume() const;
    [[nodiscard]] float getMaxVolume() const;

    // Views, for the host and for tests.
    [[nodiscard]] TouchOptimizationView& rootView();
    [[nodiscard]] View& topView() const { return *m_topView; }
    [[nodiscard]] View& bottomView() const { return *m_bottomView; }
    [[nodiscard]] Label& titleView() const { return *m_titleView; }
    [[nodiscard]] Label& messageView() const { return *m_messageView; }
    [[nodiscard]] ActivityIndicator& loadingView() const { return *m_loadingView; }
    [[nodiscard]] PlayerLabelView& videoInfoView() const { return *m_videoInfoView; }
    [[nodiscard]] PlayerProgressView& slider() const { return *m_slider; }
    [[nodiscard]] Label& desLable() const { return *m_desLable; }
    [[nodiscard]] Button& actionButton() const { return *m_actionButton; }
    [[nodiscard]] Button& backBtn() const { return *m_backBtn; }
    [[nodiscard]] Button& previousButton() const { return *m_previousButton; }
    [[nodiscard]] Button& nextButton() const { return *m_nextButton; }
    [[nodiscard]] Button& downloadButton() const { return *m_downloadButton; }
    [[nodiscard]] Button& snapshotButton() const { return *m_snapshotButton; }
    [[nodiscard]] Button& scaleButton() const { return *m_scaleButton; }
    [[nodiscard]] Button& resolutionButton() const { return *m_resolutionButton; }
    [[nodiscard]] Button& volumeButton() const { return *m_volumeButton; }
    [[nodiscard]] Button& speed_btn() const { return *m_speed_btn; }
    [[nodiscard]] Button& roateViewBtn() const { return *m_roateViewBtn; }
    [[nodiscard]] Button& superButton() const { return *m_superButton; }
    [[nodiscard]] Button& highButton() const { return *m_highButton; }
    [[nodiscard]] Button& normalButton() const { return *m_normalButton; }
    [[nodiscard]] View& speedView() const { return *m_speedView; }
    [[nodiscard]] View& scaleView() const { return *m_scaleView; }
    [[nodiscard]] View& resolutionView() const { return *m_resolutionView; }
    [[nodiscard]] View& info_view() const { return *m_info_view; }
    [[nodiscard]] Label& info_label() const { return *m_info_label; }
    [[nodiscard]] customGesture& gesture() const { return *m_gesture; }
    [[nodiscard]] TapRecognizer& tapGesture() const { return *m_tapGesture; }
    [[nodiscard]] bool refreshing() const { return m_timer.active(); }

    // Screen.
    void load_view() override;
    void view_did_load() override;
    void view_will_appear(bool animated) override;
    void view_did_appear(bool animated) override;
    void view_will_disappear(bool animated) override;
    void view_did_disappear(bool animated) override;
    void view_did_layout_subviews() override;
    [[nodiscard]] bool should_autorotate() const override { return m_services.isIpad; }
    [[nodiscard]] OrientationMask supported_interface_orientations() const override;

    // PlayerActions.
    void updateTitle(const std::string& title) override;
    void startLoadingAnimation() override;
    void stopLoadingAnimation() override;
    void updateDownoadable(bool downloadable) override;
    void updatePreviousState(bool enabled) override;
    void updateNextState(bool enabled) override;
    void popPlayer() override;
    void updatePlayerState(std::int64_t state) override;
    void updateDuration(double seconds) override;
    void updateResolution(double width, double height) override;
    void updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items,
                           std::int64_t index) override;
    void updatePosition(double seconds) override;
    void showStartChangeMedia() override;
    void showEndChangeMedia(bool success) override;
    void appendVideoLog(const std::string& text) override;
    void show_video_tip(const std::string& text) override;

    // CustomGestureDelegate: the raw touches of the root view.
    void startTouch(Point point) override;
    void moved(Point point) override;
    void touchEnd(Point point) override;
    void touchCancelled() override;

private:
    void build_views();
    void wire_actions();
    void layout_controls();
    // Lay out the bars for the root view's size; each gives the edge it reaches (the top bar its
    // height, the bottom bar its top).
    double layout_top_bar(double width);
    double layout_bottom_bar(double width, double height);
    void startTimer();
    void stopTimer();
    void onTimer();
    void autoHide();
    void onTapBlank(Point point);
    void toggle_control_views();
    void uninstallPlayer();
    void updateIdleTime();
    void start_long_touch();
    void end_long_touch();
    void sliderDown();
    void onSliderSeek();
    void sliderUp();
    void set_scale_title(const std::string& title);
    void set_resolution_title(const std::string& title);
    [[nodiscard]] static const char* resolution_name(std::int64_t tag);

    Services m_services;
    PlayerCastEntry m_castEntry{*this, m_services.isIpad, m_services.motion};
    std::weak_ptr<PlayerControlDelegate> m_delegate;
    std::weak_ptr<PlayerViewModel> m_model;
    std::shared_ptr<upnp::DlnaControlPoint> m_dlnaManager;
    std::int64_t m_playerState{0};
    int m_uiOrientation{0};
    bool m_releasing{false};
    std::optional<double> m_startTime;
    bool m_blockPositionUpdate{false};
    double m_playableDuration{0};
    double m_currentPlaybackTime{0};
    double m_speed{0};
    float m_rate_now{1.0F};
    // The brightness is the player's while it is on screen: the value its pans chose, and the
    // value they found, which comes back whenever the player leaves the screen.
    std::optional<double> m_brightness;
    double m_outside_brightness{1.0};
    std::vector<BitrateMapItem> m_sortedIndexList;

    // The touch under way.
    std::string m_touch_type;
    Point m_start_point;
    double m_start_touch_value{0};
    double m_end_touch_value{0};

    std::shared_ptr<View> m_topView;
    std::shared_ptr<View> m_bottomView;
    std::shared_ptr<Label> m_titleView;
    std::shared_ptr<Label> m_messageView;
    std::shared_ptr<ActivityIndicator> m_loadingView;
    std::shared_ptr<PlayerLabelView> m_videoInfoView;
    std::shared_ptr<PlayerProgressView> m_slider;
    std::shared_ptr<Label> m_desLable;
    std::shared_ptr<Button> m_actionButton;
    std::shared_ptr<Button> m_previousButton;
    std::shared_ptr<Button> m_nextButton;
    std::shared_ptr<Button> m_backBtn;
    std::shared_ptr<Button> m_downloadButton;
    std::shared_ptr<Button> m_snapshotButton;
    std::shared_ptr<Button> m_scaleButton;
    std::shared_ptr<Button> m_resolutionButton;
    std::shared_ptr<Button> m_volumeButton;
    std::shared_ptr<Button> m_speed_btn;
    std::shared_ptr<Button> m_roateViewBtn;
    std::shared_ptr<View> m_speedView;
    std::shared_ptr<View> m_scaleView;
    std::shared_ptr<View> m_resolutionView;
    std::vector<std::shared_ptr<Button>> m_speedButtons;
    std::vector<std::shared_ptr<Button>> m_scaleButtons;
    std::shared_ptr<Button> m_superButton;
    std::shared_ptr<Button> m_highButton;
    std::shared_ptr<Button> m_normalButton;
    std::shared_ptr<View> m_info_view;
    std::shared_ptr<Label> m_info_label;
    std::shared_ptr<SystemVolumeView> m_volumeView2;
    std::weak_ptr<Slider> m_volumeSlider;
    std::shared_ptr<customGesture> m_gesture;
    std::shared_ptr<TapRecognizer> m_tapGesture;

    Timer m_timer;
    Timer m_touch_timer;
    Timer m_long_touch_timer;
};

} // namespace vz
