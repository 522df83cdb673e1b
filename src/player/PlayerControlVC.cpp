#include "player/PlayerControlVC.h"

#include "base/Log.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "player/PlayerControlDelegate.h"
#include "player/PlayerLabelView.h"
#include "player/PlayerProgressView.h"
#include "player/TouchOptimizationView.h"

#include <cmath>

namespace vz {
namespace {

constexpr double kButtonSize = 44;
constexpr double kMargin = 12;
constexpr double kLabelHeight = 20;

std::shared_ptr<Button> make_button(const std::string& title) {
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->set_title(title);
    button->set_title_color(Color::white());
    return button;
}

} // namespace

PlayerControlVC::PlayerControlVC(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(std::move(services)) {}

PlayerControlVC::~PlayerControlVC() {
    // The screen tree is going away: the request names no screen.
    m_releasing = true;
    uninstallPlayer();
}

TouchOptimizationView& PlayerControlVC::rootView() {
    return static_cast<TouchOptimizationView&>(view());
}

void PlayerControlVC::load_view() {
    auto root = std::make_shared<TouchOptimizationView>(ui().window().bounds());
    root->set_background_color(Color::clear());
    set_view(root);
}

void PlayerControlVC::view_did_load() {
    Resources& resources = ui().resources();
    const Color bar_color{0, 0, 0, 0.5};

    m_topView = std::make_shared<View>();
    m_topView->set_background_color(bar_color);
    m_backBtn = make_button("返回");
    m_titleView = std::make_shared<Label>();
    m_titleView->set_text_color(Color::white());
    m_topView->add_subview(m_backBtn);
    m_topView->add_subview(m_titleView);
    m_roateViewBtn = make_button("旋转");
    m_topView->add_subview(m_roateViewBtn);

    m_bottomView = std::make_shared<View>();
    m_bottomView->set_background_color(bar_color);
    m_actionButton = std::make_shared<Button>(ButtonType::Custom);
    m_actionButton->set_image(resources.image("button_play"));
    m_previousButton = make_button("上一个");
    m_nextButton = make_button("下一个");
    m_downloadButton = make_button("下载");
    m_downloadButton->set_hidden(true);
    m_downloadButton->set_enabled(false);
    for (const auto& button : {m_actionButton, m_previousButton, m_nextButton, m_downloadButton}) {
        m_bottomView->add_subview(button);
    }
    m_videoInfoView = std::make_shared<PlayerLabelView>(ui().delayed_calls());
    m_slider = std::make_shared<PlayerProgressView>(resources);
    // Touches wait for the first playing or paused state.
    m_slider->set_user_interaction_enabled(false);

    m_messageView = std::make_shared<Label>();
    m_messageView->set_hidden(true);
    m_loadingView = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Large);
    m_loadingView->set_color(Color::white());
    m_desLable = std::make_shared<Label>();
    m_desLable->set_number_of_lines(0);
    m_info_view = std::make_shared<View>();
    m_info_view->set_background_color(bar_color);
    m_info_view->set_corner_radius(6);
    m_info_view->set_hidden(true);
    m_info_view->set_user_interaction_enabled(false);
    m_info_label = std::make_shared<Label>();
    m_info_label->set_text_color(Color::white());
    m_info_label->set_alignment(TextAlignment::Center);
    m_info_view->add_subview(m_info_label);

    View& root = view();
    for (const auto& child : std::initializer_list<std::shared_ptr<View>>{
             m_desLable, m_loadingView, m_info_view, m_messageView, m_topView, m_bottomView, m_videoInfoView,
             m_slider}) {
        root.add_subview(child);
    }

    std::weak_ptr<Screen> weak_self = weak_from_this();
    auto self_of = [weak_self] { return std::static_pointer_cast<PlayerControlVC>(weak_self.lock()); };
    m_backBtn->add_target(this, "onBack:", ControlEvent::TouchUpInside, [self_of](Control&) {
        if (auto self = self_of()) {
            self->onBack();
        }
    });
    m_actionButton->add_target(this, "onAction:", ControlEvent::TouchUpInside, [self_of](Control&) {
        if (auto self = self_of()) {
            self->onAction();
        }
    });
    m_previousButton->add_target(this, "onPrevious:", ControlEvent::TouchUpInside, [self_of](Control&) {
        if (auto self = self_of()) {
            self->stopTimer();
            self->updateIdleTime();
            if (auto delegate = self->m_delegate.lock()) {
                delegate->playPrevious();
            }
        }
    });
    m_nextButton->add_target(this, "onNext:", ControlEvent::TouchUpInside, [self_of](Control&) {
        if (auto self = self_of()) {
            self->stopTimer();
            self->updateIdleTime();
            if (auto delegate = self->m_delegate.lock()) {
                delegate->playNext();
            }
        }
    });

    rootView().setProgressView(m_slider);
    m_desLable->set_hidden(true);
    m_gesture = std::make_shared<customGesture>();
    m_gesture->setDelegrate(std::static_pointer_cast<PlayerControlVC>(shared_from_this()));
    root.add_gesture_recognizer(m_gesture);
    if (!m_services.isIpad) {
        forceOrientationSet(4);
    }
    m_castEntry.install(*m_topView, *m_roateViewBtn);
    layout_controls();
}

void PlayerControlVC::view_did_layout_subviews() {
    layout_controls();
}

void PlayerControlVC::layout_controls() {
    const Rect bounds = view().bounds();
    const double width = bounds.width();
    const double height = bounds.height();
    m_topView->set_frame(Rect{0, 0, width, kBarHeight});
    m_castEntry.layout(m_topView->bounds());
    m_roateViewBtn->set_frame(Rect{width - 2 * kButtonSize - kMargin, 0, kButtonSize, kBarHeight});
    m_backBtn->set_frame(Rect{0, 0, kButtonSize * 1.5, kBarHeight});
    m_titleView->set_frame(Rect{kButtonSize * 1.5 + kMargin, 0, width - kButtonSize * 3, kBarHeight});
    m_bottomView->set_frame(Rect{0, height - kBarHeight, width, kBarHeight});
    m_previousButton->set_frame(Rect{kMargin, 0, kButtonSize, kBarHeight});
    m_actionButton->set_frame(Rect{kMargin + kButtonSize, 0, kButtonSize, kBarHeight});
    m_nextButton->set_frame(Rect{kMargin + kButtonSize * 2, 0, kButtonSize, kBarHeight});
    m_downloadButton->set_frame(Rect{width - kMargin - kButtonSize, 0, kButtonSize, kBarHeight});
    m_slider->set_frame(Rect{kMargin, height - kBottomHeight - 10, width - 2 * kMargin, 20});
    m_videoInfoView->set_frame(Rect{kMargin, height - kBottomHeight - 10 - kLabelHeight, width - 2 * kMargin, kLabelHeight});
    m_loadingView->size_to_fit();
    m_loadingView->set_center(bounds.center());
    m_messageView->set_frame(Rect{kMargin, kBarHeight, width - 2 * kMargin, kLabelHeight});
    m_desLable->set_frame(Rect{kMargin, kBarHeight + kLabelHeight, width / 2, height / 2});
    m_info_view->set_frame(Rect{(width - 240) / 2, (height - 40) / 2 - 60, 240, 40});
    m_info_label->set_frame(m_info_view->bounds());
}

void PlayerControlVC::view_did_appear(bool) {
    // The toggle would pause what autoplay started while the screen came in.
    if (auto delegate = m_delegate.lock()) {
        delegate->playIfNotPlaying();
    }
}

void PlayerControlVC::forceOrientationSet(int code) {
    m_uiOrientation = code;
    if (m_services.forceOrientationSet) {
        m_services.forceOrientationSet(code, m_releasing ? nullptr : this);
    }
}

void PlayerControlVC::updateIdleTime() {
    m_startTime = ui().loop().monotonic_seconds();
}

void PlayerControlVC::onAction() {
    updateIdleTime();
    if (auto delegate = m_delegate.lock()) {
        delegate->play();
    }
}

void PlayerControlVC::onBack() {
    // The engine's finish after the stop closes the screen.
    auto protector = shared_from_this();
    stopTimer();
    if (auto delegate = m_delegate.lock()) {
        delegate->controlStop();
    }
    uninstallPlayer();
}

OrientationMask PlayerControlVC::supported_interface_orientations() const {
    return m_services.isIpad ? OrientationMasks::All : OrientationMasks::Portrait;
}

void PlayerControlVC::uninstallPlayer() {
    m_castEntry.stopMotionManager();
    if (!m_services.isIpad) {
        if (m_uiOrientation != 1) {
            forceOrientationSet(1);
        }
    } else {
        forceOrientationSet(0);
    }
}

void PlayerControlVC::startTimer() {
    if (m_timer.active()) {
        return;
    }
    m_timer = Timer(ui().loop(), kRefreshMs, Repeat::Yes, [this] { onTimer(); });
}

void PlayerControlVC::stopTimer() {
    m_timer.cancel();
}

void PlayerControlVC::onTimer() {
    if (auto delegate = m_delegate.lock()) {
        delegate->realtimeVariable(m_playableDuration, m_currentPlaybackTime, m_speed);
    }
    m_slider->setCacheValue(static_cast<float>(m_playableDuration));
    m_videoInfoView->updateSpeed(m_speed);
    updatePosition(m_currentPlaybackTime);
}

// PlayerActions.

void PlayerControlVC::updateTitle(const std::string& title) {
    load_view_if_needed();
    m_titleView->set_text(title);
    updateIdleTime();
}

void PlayerControlVC::startLoadingAnimation() {
    load_view_if_needed();
    m_loadingView->set_hidden(false);
    m_loadingView->start_animating();
}

void PlayerControlVC::stopLoadingAnimation() {
    load_view_if_needed();
    m_loadingView->stop_animating();
    m_loadingView->set_hidden(true);
}

void PlayerControlVC::updateDownoadable(bool downloadable) {
    load_view_if_needed();
    m_downloadButton->set_enabled(downloadable);
    m_downloadButton->set_hidden(!downloadable);
}

void PlayerControlVC::updatePreviousState(bool enabled) {
    load_view_if_needed();
    m_previousButton->set_enabled(enabled);
}

void PlayerControlVC::updateNextState(bool enabled) {
    load_view_if_needed();
    m_nextButton->set_enabled(enabled);
}

void PlayerControlVC::popPlayer() {
    // Pop the player screen itself, after the current event: whatever lies above it goes too,
    // and nothing below it is touched.
    std::weak_ptr<Screen> player;
    if (Screen* holder = parent()) {
        player = holder->weak_from_this();
    }
    ui().loop().post([player] {
        auto screen = player.lock();
        if (!screen) {
            return;
        }
        if (NavigationScreen* navigation = screen->navigation_screen()) {
            navigation->pop_screen(*screen, true);
        }
    });
    stopTimer();
    uninstallPlayer();
}

void PlayerControlVC::updatePlayerState(std::int64_t state) {
    load_view_if_needed();
    m_actionButton->set_enabled(false);
    m_slider->set_user_interaction_enabled(false);
    m_playerState = state;
    Resources& resources = ui().resources();
    if (state == 1 || state == 2) {
        m_actionButton->set_image(resources.image(state == 1 ? "button_pause" : "button_play"));
        m_actionButton->set_enabled(true);
        m_slider->set_user_interaction_enabled(true);
    } else if (state == 0 || state == 3) {
        m_actionButton->set_enabled(true);
        m_actionButton->set_image(resources.image("button_play"));
    }
}

void PlayerControlVC::updateDuration(double seconds) {
    load_view_if_needed();
    m_slider->set_user_interaction_enabled(std::fabs(seconds) > 0.00001);
    m_slider->setMaximumValue(static_cast<float>(seconds));
    m_slider->setMinimumValue(0);
    m_slider->setValue(0);
    m_slider->setCacheValue(0);
    m_videoInfoView->updateDuration(seconds);
    startTimer();
}

void PlayerControlVC::updateResolution(double width, double height) {
    load_view_if_needed();
    m_videoInfoView->updateResolution(width, height);
}

void PlayerControlVC::updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items,
                                        std::int64_t index) {
    m_bitrates = items;
    m_bitrate_index = index;
}

void PlayerControlVC::updatePosition(double seconds) {
    load_view_if_needed();
    if (m_blockPositionUpdate) {
        return;
    }
    m_slider->setValue(static_cast<float>(seconds));
    m_slider->updatePlayableUI();
    m_videoInfoView->updatePositon(seconds);
}

void PlayerControlVC::showStartChangeMedia() {
    load_view_if_needed();
    m_videoInfoView->showStartChangeMedia();
}

void PlayerControlVC::showEndChangeMedia(bool success) {
    load_view_if_needed();
    m_videoInfoView->showEndChangeMedia(success);
}

void PlayerControlVC::appendVideoLog(const std::string& text) {
    load_view_if_needed();
    m_desLable->append_text(text);
}

void PlayerControlVC::show_video_tip(const std::string& text) {
    load_view_if_needed();
    m_info_label->set_text(text);
    m_info_view->set_hidden(false);
    m_tip_timer = Timer(ui().loop(), kTipMs, Repeat::No, [this] { m_info_view->set_hidden(true); });
}

// Raw touches: the pan and long-press logic comes with the gestures.

void PlayerControlVC::startTouch(Point) {}

void PlayerControlVC::moved(Point) {}

void PlayerControlVC::touchEnd(Point) {}

void PlayerControlVC::touchCancelled() {}

} // namespace vz
