#pragma once

#include "base/EventLoop.h"
#include "platform/ui/Screen.h"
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
class Label;
class PlayerControlDelegate;
class PlayerLabelView;
class PlayerProgressView;
class PlayerViewModel;
class TouchOptimizationView;

// The controls over the video: title, back and play buttons, spinner, progress bar, labels and
// tips. They carry out the view model's PlayerActions and send their requests to its
// PlayerControlDelegate side.
class PlayerControlVC : public Screen, public PlayerActions, public CustomGestureDelegate {
public:
    static constexpr const char* kClassName = "PlayerControlVC";
    static constexpr std::int64_t kRefreshMs = 500;
    static constexpr std::int64_t kTipMs = 2000;
    static constexpr double kBarHeight = 44;
    static constexpr double kBottomHeight = 64;

    struct Services {
        bool isIpad{false};
        // Asks the app to turn the interface to an orientation code (0 release, 1 portrait,
        // 3 and 4 landscape).
        std::function<void(int code, Screen* screen)> forceOrientationSet;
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

    // Records the code and asks the app to force it.
    void forceOrientationSet(int code);
    // Device motion, the rotate button and the cast entry.
    [[nodiscard]] PlayerCastEntry& castEntry() { return m_castEntry; }
    void setIsForcePortrait(bool force) { m_castEntry.setIsForcePortrait(force); }

    // Actions of the buttons.
    void onAction();
    void onBack();

    // Views, for the host and for tests.
    [[nodiscard]] TouchOptimizationView& rootView();
    [[nodiscard]] View& topView() const { return *m_topView; }
    [[nodiscard]] View& bottomView() const { return *m_bottomView; }
    [[nodiscard]] Label& titleView() const { return *m_titleView; }
    [[nodiscard]] ActivityIndicator& loadingView() const { return *m_loadingView; }
    [[nodiscard]] PlayerLabelView& videoInfoView() const { return *m_videoInfoView; }
    [[nodiscard]] PlayerProgressView& slider() const { return *m_slider; }
    [[nodiscard]] Label& desLable() const { return *m_desLable; }
    [[nodiscard]] Button& actionButton() const { return *m_actionButton; }
    [[nodiscard]] Button& backBtn() const { return *m_backBtn; }
    [[nodiscard]] Button& previousButton() const { return *m_previousButton; }
    [[nodiscard]] Button& nextButton() const { return *m_nextButton; }
    [[nodiscard]] Button& downloadButton() const { return *m_downloadButton; }
    [[nodiscard]] Button& roateViewBtn() const { return *m_roateViewBtn; }
    [[nodiscard]] View& info_view() const { return *m_info_view; }
    [[nodiscard]] Label& info_label() const { return *m_info_label; }
    [[nodiscard]] customGesture& gesture() const { return *m_gesture; }
    [[nodiscard]] bool refreshing() const { return m_timer.active(); }

    // Screen.
    void load_view() override;
    void view_did_load() override;
    void view_did_appear(bool animated) override;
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
    void updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items, std::int64_t index) override;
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
    void layout_controls();
    void startTimer();
    void stopTimer();
    void onTimer();
    void uninstallPlayer();
    void updateIdleTime();

    Services m_services;
    PlayerCastEntry m_castEntry{*this, m_services.isIpad, m_services.motion};
    std::weak_ptr<PlayerControlDelegate> m_delegate;
    std::weak_ptr<PlayerViewModel> m_model;
    std::int64_t m_playerState{0};
    int m_uiOrientation{0};
    bool m_releasing{false};
    double m_startTime{0};
    bool m_blockPositionUpdate{false};
    double m_playableDuration{0};
    double m_currentPlaybackTime{0};
    double m_speed{0};
    std::optional<std::vector<PlayerMediaItem>> m_bitrates;
    std::int64_t m_bitrate_index{0};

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
    std::shared_ptr<Button> m_roateViewBtn;
    std::shared_ptr<View> m_info_view;
    std::shared_ptr<Label> m_info_label;
    std::shared_ptr<customGesture> m_gesture;

    Timer m_timer;
    Timer m_tip_timer;
};

} // namespace vz
