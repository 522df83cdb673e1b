/*
 * Runs the player's on-screen controls. It builds the top and bottom bars, menus and tip boxes,
 * lays them out for the current width, and turns taps, slider drags and swipes into requests to a
 * weakly held PlayerControlDelegate. In the other direction it implements PlayerActions, and each
 * such call loads the view first, so updates may arrive before the screen shows. A repeating
 * refresh timer pulls buffer, position and speed from the delegate and hides the bars after idle
 * time, while a one-shot timer tells a single tap from a double tap. Callbacks given to buttons,
 * gestures, the loop and the delegate hold the screen weakly; only its member timers capture this.
 */
#include "player/PlayerControlVC.h"

#include "base/Log.h"
#include "platform/device/DeviceScreen.h"
#include "platform/device/PhotoAlbum.h"
#include "platform/device/SystemSounds.h"
#include "platform/services/StatisticsClient.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapRecognizer.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "player/PlayerControlDelegate.h"
#include "player/PlayerLabelView.h"
#include "player/PlayerProgressView.h"
#include "player/PlayerVolumeView.h"
#include "player/TouchOptimizationView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vz {
namespace {

// The minimum tap target; fitting_width() never returns less.
constexpr double kMinButtonWidth = 44;
// The room on each side of a button's title.
constexpr double kButtonPadding = 8;
constexpr double kMargin = 8;
constexpr double kMinTitleWidth = 120;
constexpr double kMinSliderWidth = 160;
constexpr double kSliderHeight = 20;
// The progress bar's own row when the bottom bar has two: its touch band (30 above to 10 below
// the bar) ends where the buttons' row begins.
constexpr double kSliderRowHeight = 40;
constexpr double kMenuWidth = 150;
constexpr double kMenuRowHeight = 40;
// Menu rows shrink toward this height when a menu would reach the bottom bar, and no further, so a
// long menu may still overlap the bar on a short view.
constexpr double kMinMenuRowHeight = 30;
// The key for the delayed call that lifts the position block after a slider drag.
constexpr const char* kUnblockAction = "enableUpdatePosition";
constexpr const char* kTipHideAction = "hide_touch_view";
const Color kBarColor{0, 0, 0, 0.5};
const Color kLightGray = Color::light_gray();

struct SpeedChoice {
    float rate;
    const char* title;
};
// A button's tag is its index into this table; onSpeedChange() falls back to entry 1 (1.0X) for
// any other tag.
constexpr SpeedChoice kSpeeds[] = {{0.5F, "0.5X"}, {1.0F, "1.0X"}, {1.5F, "1.5X"}, {2.0F, "2.0X"}};

std::shared_ptr<Button> make_button(const std::string& title, int tag = 0) {
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->set_title(title);
    button->set_title_color(Color::white());
    button->set_font_size(14);
    button->set_tag(tag);
    return button;
}

// The width the toolkit measures for a line of text.
double text_width(const std::string& text, double font_size) {
    // A throwaway label measures the text with unbounded room, and the width is rounded up to
    // whole points.
    Label probe;
    probe.set_text(text);
    probe.set_font_size(font_size);
    const double unbounded = std::numeric_limits<double>::infinity();
    return std::ceil(probe.size_that_fits(Size{unbounded, unbounded}).width);
}

// A button as wide as its title or image with room on both sides, and never narrower than a finger.
double fitting_width(const Button& button) {
    double content = text_width(button.current_title(), button.font_size());
    if (auto image = button.current_image()) {
        content = std::max(content, image->size().width);
    }
    // For example, a 30-point title gives 46, while a 20-point title gets the 44 minimum.
    return std::max(kMinButtonWidth, content + 2 * kButtonPadding);
}

std::shared_ptr<View> make_panel() {
    auto panel = std::make_shared<View>();
    panel->set_background_color(kBarColor);
    panel->set_corner_radius(6);
    // Panels start hidden and are opened from their bar buttons.
    panel->set_hidden(true);
    return panel;
}

} // namespace

PlayerControlVC::PlayerControlVC(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(std::move(services)) {}

PlayerControlVC::~PlayerControlVC() {
    // The screen tree is going away: the request names no screen.
    m_releasing = true;
    // Ends the play event only when view_did_load() has begun it; a screen whose view never loaded
    // never began one.
    if (is_view_loaded()) {
        m_services.statistics.endEvent("play");
    }
    uninstallPlayer();
}

TouchOptimizationView& PlayerControlVC::rootView() {
    // Relies on load_view() always installing a TouchOptimizationView as the root.
    return static_cast<TouchOptimizationView&>(view());
}

void PlayerControlVC::load_view() {
    // The root covers the window with a clear background.
    auto root = std::make_shared<TouchOptimizationView>(ui().window().bounds());
    root->set_background_color(Color::clear());
    set_view(root);
}

void PlayerControlVC::build_views() {
    Resources& resources = ui().resources();
    m_topView = std::make_shared<View>();
    m_topView->set_background_color(kBarColor);
    m_backBtn = make_button("返回");
    m_titleView = std::make_shared<Label>();
    m_titleView->set_text_color(Color::white());
    m_downloadButton = make_button("下载");
    m_downloadButton->set_hidden(true);
    m_downloadButton->set_enabled(false);
    m_snapshotButton = make_button("截图");
    m_speed_btn = make_button("1.0X");
    m_scaleButton = make_button("适应");
    m_resolutionButton = make_button("标清");
    m_volumeButton = make_button("音量");
    m_roateViewBtn = make_button("旋转");
    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{
             m_backBtn, m_titleView, m_downloadButton, m_snapshotButton, m_speed_btn, m_scaleButton,
             m_resolutionButton, m_volumeButton, m_roateViewBtn}) {
        m_topView->add_subview(view);
    }

    m_bottomView = std::make_shared<View>();
    m_bottomView->set_background_color(kBarColor);
    m_actionButton = std::make_shared<Button>(ButtonType::Custom);
    m_actionButton->set_image(resources.image("button_play"));
    m_previousButton = make_button("上一个");
    m_nextButton = make_button("下一个");
    for (const auto& button : {m_previousButton, m_actionButton, m_nextButton}) {
        m_bottomView->add_subview(button);
    }
    m_videoInfoView = std::make_shared<PlayerLabelView>(ui().delayed_calls());
    m_slider = std::make_shared<PlayerProgressView>(resources);
    // Touches wait for the first playing or paused state.
    m_slider->set_user_interaction_enabled(false);

    m_speedView = make_panel();
    // Tags 0 to 3 index kSpeeds, which onSpeedChange() reads back.
    for (int tag = 0; tag < 4; ++tag) {
        m_speedButtons.push_back(make_button(kSpeeds[tag].title, tag));
        m_speedView->add_subview(m_speedButtons.back());
    }
    m_scaleView = make_panel();
    m_scaleButtons = {make_button("适应", 0), make_button("填充", 1)};
    for (const auto& button : m_scaleButtons) {
        m_scaleView->add_subview(button);
    }
    m_resolutionView = make_panel();
    // Tags 0 to 2 match the titleTag values from updateBitrateList(); all three buttons stay
    // disabled until a bitrate list enables them.
    m_superButton = make_button(resolution_name(0), 0);
    m_highButton = make_button(resolution_name(1), 1);
    m_normalButton = make_button(resolution_name(2), 2);
    for (const auto& button : {m_superButton, m_highButton, m_normalButton}) {
        button->set_enabled(false);
        m_resolutionView->add_subview(button);
    }

    m_messageView = std::make_shared<Label>();
    m_messageView->set_text_color(Color::white());
    m_messageView->set_hidden(true);
    m_loadingView = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Large);
    m_loadingView->set_color(Color::white());
    m_desLable = std::make_shared<Label>();
    m_desLable->set_number_of_lines(0);
    m_info_view = std::make_shared<View>();
    m_info_view->set_background_color(kBarColor);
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
             m_slider, m_speedView, m_scaleView, m_resolutionView}) {
        root.add_subview(child);
    }
}

void PlayerControlVC::wire_actions() {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // Runs a member on the screen while it lives; actions never keep it alive.
    auto on = [weak_self](void (PlayerControlVC::*member)()) {
        return [weak_self, member](Control&) {
            if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
                ((*self).*member)();
            }
        };
    };
    // Works like on, but passes the sender's tag, which picks the speed, scale or resolution
    // choice.
    auto on_tag = [weak_self](void (PlayerControlVC::*member)(int)) {
        return [weak_self, member](Control& sender) {
            if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
                ((*self).*member)(sender.tag());
            }
        };
    };
    m_backBtn->add_target(this, "onBack:", ControlEvent::TouchUpInside, on(&PlayerControlVC::onBack));
    m_actionButton->add_target(this, "onAction:", ControlEvent::TouchUpInside,
                               on(&PlayerControlVC::onAction));
    // Stops the refresh timer; the next updateDuration() starts it again.
    m_previousButton->add_target(this, "onPrevious:", ControlEvent::TouchUpInside, [weak_self](Control&) {
        if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
            self->stopTimer();
            self->updateIdleTime();
            if (auto delegate = self->m_delegate.lock()) {
                delegate->playPrevious();
            }
        }
    });
    m_nextButton->add_target(this, "onNext:", ControlEvent::TouchUpInside, [weak_self](Control&) {
        if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
            self->stopTimer();
            self->updateIdleTime();
            if (auto delegate = self->m_delegate.lock()) {
                delegate->playNext();
            }
        }
    });
    m_speed_btn->add_target(this, "onClickSpeed:", ControlEvent::TouchUpInside,
                            on(&PlayerControlVC::onClickSpeed));
    m_scaleButton->add_target(this, "onScale:", ControlEvent::TouchUpInside, on(&PlayerControlVC::onScale));
    // The resolution panel opens from its button, as the scaling panel does.
    m_resolutionButton->add_target(this, "onResolution:", ControlEvent::TouchUpInside, [weak_self](Control&) {
        if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
            self->updateIdleTime();
            self->m_scaleView->set_hidden(true);
            self->m_scaleButton->set_selected(false);
            // The panel's open state flips: a hidden panel opens and the button shows selected,
            // and touch optimization is off while the panel is open.
            const bool show = self->m_resolutionView->hidden();
            self->m_resolutionView->set_hidden(!show);
            self->m_resolutionButton->set_selected(show);
            self->enableTouchOptimization(!show);
        }
    });
    m_snapshotButton->add_target(this, "onSnapshot:", ControlEvent::TouchUpInside,
                                 on(&PlayerControlVC::onSnapshot));
    m_downloadButton->add_target(this, "onDownload:", ControlEvent::TouchUpInside,
                                 on(&PlayerControlVC::onDownload));
    for (const auto& button : m_speedButtons) {
        button->add_target(this, "onSpeedChange:", ControlEvent::TouchUpInside,
                           on_tag(&PlayerControlVC::onSpeedChange));
    }
    for (const auto& button : m_scaleButtons) {
        button->add_target(this, "onScaleChange:", ControlEvent::TouchUpInside,
                           on_tag(&PlayerControlVC::onScaleChange));
    }
    for (const auto& button : {m_superButton, m_highButton, m_normalButton}) {
        button->add_target(this, "onResolutionChange:", ControlEvent::TouchUpInside,
                           on_tag(&PlayerControlVC::onResolutionChange));
    }
    Slider& slider = m_slider->sliderView();
    slider.add_target(this, "sliderDown:", ControlEvent::TouchDown, on(&PlayerControlVC::sliderDown));
    slider.add_target(this, "onSliderSeek:", ControlEvent::ValueChanged, on(&PlayerControlVC::onSliderSeek));
    // Released covers a cancelled drag too, which must give taps and the refresh back.
    slider.add_target(this, "sliderUp:", ControlEvent::Released, on(&PlayerControlVC::sliderUp));

    m_tapGesture = std::make_shared<TapRecognizer>();
    m_tapGesture->on_action = [weak_self](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
            // The tap location is taken in the root view's coordinates, which onTapBlank()
            // compares with the bars' frames.
            self->onTapBlank(recognizer.location_in(&self->view()));
        }
    };
    view().add_gesture_recognizer(m_tapGesture);
}

void PlayerControlVC::view_did_load() {
    build_views();
    wire_actions();

    // Placed off screen at -100,-100 so the system volume view exists without showing; its slider
    // is found by class name and held weakly for setVolume() and getVolume().
    m_volumeView2 = std::make_shared<PlayerVolumeView>(m_services.volume, Rect{-100, -100, 30, 30});
    m_volumeView2->set_shows_volume_slider(true);
    view().add_subview(m_volumeView2);
    for (const auto& child : m_volumeView2->subviews()) {
        if (child->class_name() == SystemVolumeView::kSliderClassName) {
            m_volumeSlider = std::static_pointer_cast<Slider>(child);
            break;
        }
    }
    rootView().setProgressView(m_slider);
    m_desLable->set_hidden(true);
    m_gesture = std::make_shared<customGesture>();
    m_gesture->setDelegrate(std::static_pointer_cast<PlayerControlVC>(shared_from_this()));
    view().add_gesture_recognizer(m_gesture);
    // Paired with the endEvent call in the destructor.
    m_services.statistics.beginEvent("play");
    m_rate_now = 1.0F;
    m_dlnaManager = upnp::DlnaControlPoint::shared();
    if (m_services.isIpad) {
        m_roateViewBtn->set_hidden(true);
    } else {
        // A phone enters the player forced to code 4, the code that rotateAction() sets when
        // portrait is released.
        forceOrientationSet(4);
    }
    // Runs after build_views(), because it adds the cast button to the top bar and binds the
    // rotate button made there.
    m_castEntry.install(*m_topView, *m_roateViewBtn);
    // The first layout must include the cast button that install() has just added.
    layout_controls();
}

void PlayerControlVC::view_did_layout_subviews() {
    layout_controls();
}

void PlayerControlVC::layout_controls() {
    const Rect bounds = view().bounds();
    const double width = bounds.width();
    const double height = bounds.height();
    const double top_height = layout_top_bar(width);
    const double bottom_top = layout_bottom_bar(width, height);

    // The menus open under the top bar at the right, and shorten their rows before they reach
    // the bottom bar.
    const double menu_width = std::min(kMenuWidth, std::max(0.0, width - 2 * kMargin));
    const double menu_x = width - menu_width - kMargin;
    const double menu_y = top_height + kMargin;
    auto lay_menu = [&](View& panel, const std::vector<std::shared_ptr<Button>>& buttons) {
        const auto rows = static_cast<double>(buttons.size());
        // For example, with menu_y 52 and bottom_top 300, four rows give (300-8-52)/4 = 60,
        // clamped down to 40; with bottom_top 150 they give 22.5, clamped up to 30.
        const double row_height =
            std::clamp((bottom_top - kMargin - menu_y) / rows, kMinMenuRowHeight, kMenuRowHeight);
        // The panel height is rows times the clamped row height, so a long menu can still run past
        // bottom_top.
        panel.set_frame(Rect{menu_x, menu_y, menu_width, row_height * rows});
        double y = 0;
        for (const auto& button : buttons) {
            button->set_frame(Rect{0, y, menu_width, row_height});
            y += row_height;
        }
    };
    lay_menu(*m_speedView, m_speedButtons);
    lay_menu(*m_scaleView, m_scaleButtons);
    lay_menu(*m_resolutionView, {m_superButton, m_highButton, m_normalButton});

    const double inner_width = std::max(0.0, width - 2 * kMargin);
    m_loadingView->size_to_fit();
    m_loadingView->set_center(bounds.center());
    const double message_width = std::min(300.0, inner_width);
    m_messageView->set_frame(Rect{(width - message_width) / 2, top_height + kMargin, message_width, 20});
    m_desLable->set_frame(Rect{kMargin, top_height + 30, width / 2, height / 2});
    const double tip_width = std::min(240.0, inner_width);
    // The tip box is 40 points high and centered, at most 240 wide and never wider than the
    // margins allow.
    m_info_view->set_frame(Rect{(width - tip_width) / 2, (height - 40) / 2, tip_width, 40});
    m_info_label->set_frame(m_info_view->bounds());
}

double PlayerControlVC::layout_top_bar(double width) {
    // The tools that take a place, from the left: the rotate button where it shows (not on a
    // tablet), the resolution button while there is a choice, the download button while the video
    // is downloadable, and the cast button at the right end.
    std::vector<Button*> tools;
    if (!m_roateViewBtn->hidden()) {
        tools.push_back(m_roateViewBtn.get());
    }
    tools.push_back(m_volumeButton.get());
    if (!m_resolutionButton->hidden()) {
        tools.push_back(m_resolutionButton.get());
    }
    for (Button* button : {m_scaleButton.get(), m_speed_btn.get(), m_snapshotButton.get()}) {
        tools.push_back(button);
    }
    if (m_downloadButton->enabled()) {
        tools.push_back(m_downloadButton.get());
    }
    tools.push_back(&m_castEntry.dlnaButton());
    // Buttons left out of the row get an empty frame, so they keep no stale place.
    for (Button* button : {m_downloadButton.get(), m_resolutionButton.get(), m_roateViewBtn.get()}) {
        if (std::find(tools.begin(), tools.end(), button) == tools.end()) {
            button->set_frame(Rect{});
        }
    }
    std::vector<double> widths;
    double tools_width = 0;
    for (const Button* button : tools) {
        widths.push_back(fitting_width(*button));
        tools_width += widths.back();
    }
    const double back_width = fitting_width(*m_backBtn);
    m_backBtn->set_frame(Rect{0, 0, back_width, kBarHeight});
    const double title_x = back_width + kMargin;

    double rows = 1;
    // For example, at width 600 with a 50-point back button and 380 points of tools, 58+120+8+380
    // = 566 fits in one row.
    if (title_x + kMinTitleWidth + kMargin + tools_width <= width) {
        // One row: back, title, then the tools up to the right end.
        double x = width - tools_width;
        // By the check above, the title gets at least kMinTitleWidth between the back button and
        // the first tool.
        m_titleView->set_frame(Rect{title_x, 0, x - kMargin - title_x, kBarHeight});
        for (std::size_t i = 0; i < tools.size(); ++i) {
            tools[i]->set_frame(Rect{x, 0, widths[i], kBarHeight});
            x += widths[i];
        }
    } else {
        // Too narrow: back and title keep the first row, the tools fill the rows below it, each
        // row spread over the whole width.
        m_titleView->set_frame(Rect{title_x, 0, std::max(0.0, width - kMargin - title_x), kBarHeight});
        std::size_t first = 0;
        while (first < tools.size()) {
            std::size_t end = first;
            double used = 0;
            // Fills each row greedily; the first tool always goes in, even when it is wider than
            // the row, so every pass advances.
            while (end < tools.size() && (end == first || used + widths[end] <= width)) {
                used += widths[end];
                ++end;
            }
            // Leftover width is shared equally: widths 100 and 120 in a 320-point row each get 50
            // more.
            const double extra = std::max(0.0, width - used) / static_cast<double>(end - first);
            double x = 0;
            double edge = 0;
            for (std::size_t i = first; i < end; ++i) {
                edge += widths[i] + extra;
                // Whole points, so that rounding leaves no button past the right edge.
                const double next = std::min(std::round(edge), width);
                tools[i]->set_frame(Rect{x, rows * kBarHeight, next - x, kBarHeight});
                x = next;
            }
            // rows starts at 1 for the back-and-title row, so the first tool row sits at
            // kBarHeight.
            rows += 1;
            first = end;
        }
    }
    m_topView->set_frame(Rect{0, 0, width, rows * kBarHeight});
    // The returned height is where the menus and the message label start.
    return rows * kBarHeight;
}

double PlayerControlVC::layout_bottom_bar(double width, double height) {
    const std::shared_ptr<Button> buttons[] = {m_previousButton, m_actionButton, m_nextButton};
    double buttons_width = 0;
    for (const auto& button : buttons) {
        buttons_width += fitting_width(*button);
    }
    const Size labels = m_videoInfoView->size_that_fits(Size{});
    const double beside_buttons = kMargin + buttons_width + kMargin;
    auto place_buttons = [&](double y, double row_height) {
        double x = kMargin;
        for (const auto& button : buttons) {
            const double button_width = fitting_width(*button);
            button->set_frame(Rect{x, y, button_width, row_height});
            x += button_width;
        }
    };

    // For example, at width 700 with 150 points of buttons and 120 of labels, 8+150+8+160+8+120+8
    // = 462 fits one row, leaving the slider 572-8-166 = 398 points.
    if (beside_buttons + kMinSliderWidth + kMargin + labels.width + kMargin <= width) {
        // One row: buttons, the progress bar, then the labels at the right end.
        const double top = height - kBarHeight;
        m_bottomView->set_frame(Rect{0, top, width, kBarHeight});
        place_buttons(0, kBarHeight);
        const double labels_x = width - kMargin - labels.width;
        m_slider->set_frame(Rect{beside_buttons, top + (kBarHeight - kSliderHeight) / 2,
                                 labels_x - kMargin - beside_buttons, kSliderHeight});
        m_videoInfoView->set_frame(Rect{labels_x, top, labels.width, kBarHeight});
        return top;
    }

    // Too narrow: the progress bar takes a row of its own over the buttons and the labels; the
    // labels wrap beside the buttons, or under them where not even one label fits there.
    const double room_beside = width - beside_buttons - kMargin;
    // A width of at least 1 keeps the measurement from getting zero or negative room.
    Size wrapped = m_videoInfoView->size_that_fits(Size{std::max(room_beside, 1.0), 0});
    // The labels go beside the buttons only when their wrapped width fits there; otherwise they
    // are measured again across the full width and placed under the buttons.
    const bool labels_beside = wrapped.width <= room_beside;
    if (!labels_beside) {
        wrapped = m_videoInfoView->size_that_fits(Size{std::max(width - 2 * kMargin, 1.0), 0});
    }
    const double labels_height = wrapped.height + kMargin;
    // Beside the buttons, the row grows to the labels' height plus a margin when that exceeds the
    // bar height.
    const double buttons_row = labels_beside ? std::max(kBarHeight, labels_height) : kBarHeight;
    // The bar height is the slider row plus the buttons row, plus a labels row when the labels go
    // under the buttons.
    const double total = kSliderRowHeight + buttons_row + (labels_beside ? 0 : labels_height);
    const double top = height - total;
    m_bottomView->set_frame(Rect{0, top, width, total});
    m_slider->set_frame(Rect{kMargin, top + (kSliderRowHeight - kSliderHeight) / 2,
                             std::max(0.0, width - 2 * kMargin), kSliderHeight});
    place_buttons(kSliderRowHeight, buttons_row);
    if (labels_beside) {
        m_videoInfoView->set_frame(
            Rect{width - kMargin - wrapped.width, top + kSliderRowHeight, wrapped.width, buttons_row});
    } else {
        m_videoInfoView->set_frame(Rect{width - kMargin - wrapped.width, top + kSliderRowHeight + buttons_row,
                                        wrapped.width, labels_height});
    }
    return top;
}

void PlayerControlVC::view_will_appear(bool) {
    if (m_brightness) {
        // Saves the outside brightness before each appearance and applies the player's own, which
        // exists only once a swipe has set it.
        m_outside_brightness = m_services.screen.brightness();
        m_services.screen.set_brightness(*m_brightness);
    }
}

void PlayerControlVC::view_will_disappear(bool) {
    // Restores the brightness that view_will_appear() or the first brightness swipe saved.
    if (m_brightness) {
        m_services.screen.set_brightness(m_outside_brightness);
    }
}

void PlayerControlVC::view_did_appear(bool) {
    m_services.statistics.beginLogPageView("player");
    // The toggle would pause what autoplay started while the screen came in.
    if (auto delegate = m_delegate.lock()) {
        delegate->playIfNotPlaying();
    }
}

void PlayerControlVC::view_did_disappear(bool) {
    m_services.statistics.endLogPageView("player");
}

void PlayerControlVC::forceOrientationSet(int code) {
    m_uiOrientation = code;
    if (m_services.forceOrientationSet) {
        // Records the code for handleDeviceMotion() and uninstallPlayer(), then asks the host;
        // while releasing, the host gets nullptr instead of this.
        m_services.forceOrientationSet(code, m_releasing ? nullptr : this);
    }
}

void PlayerControlVC::enableTouchOptimization(bool on) {
    rootView().setOptimizationFlag(on);
}

void PlayerControlVC::updateIdleTime() {
    // Idle time is measured from here; onTimer() hides the bars kIdleSeconds after the last call.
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
    // Motion stops and the orientation is restored before the engine's finish closes the screen.
    uninstallPlayer();
}

OrientationMask PlayerControlVC::supported_interface_orientations() const {
    // A tablet allows every orientation; a phone reports portrait only, and its rotations go
    // through forceOrientationSet().
    return m_services.isIpad ? OrientationMasks::All : OrientationMasks::Portrait;
}

void PlayerControlVC::uninstallPlayer() {
    m_castEntry.stopMotionManager();
    if (!m_services.isIpad) {
        // A phone returns to code 1 unless it is already there; a tablet is handed code 0 each
        // time.
        if (m_uiOrientation != 1) {
            forceOrientationSet(1);
        }
    } else {
        forceOrientationSet(0);
    }
}

// Refresh, auto-hide and taps.

void PlayerControlVC::startTimer() {
    // A refresh timer that is already running stays as it is, so repeated starts do not reset its
    // phase.
    if (m_timer.active()) {
        return;
    }
    m_timer = Timer(ui().loop(), kRefreshMs, Repeat::Yes, [this] { onTimer(); });
}

void PlayerControlVC::stopTimer() {
    m_timer.cancel();
}

void PlayerControlVC::onTimer() {
    // fabs tolerates a start time ahead of the clock. Hiding happens only while the top bar shows,
    // and never before the first updateIdleTime().
    if (m_startTime && std::fabs(ui().loop().monotonic_seconds() - *m_startTime) > kIdleSeconds &&
        !m_topView->hidden()) {
        autoHide();
    }
    if (auto delegate = m_delegate.lock()) {
        // Fills the three members by reference; without a delegate, they keep their last values.
        delegate->realtimeVariable(m_playableDuration, m_currentPlaybackTime, m_speed);
    }
    m_slider->setCacheValue(static_cast<float>(m_playableDuration));
    m_videoInfoView->updateSpeed(m_speed);
    updatePosition(m_currentPlaybackTime);
}

void PlayerControlVC::autoHide() {
    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{
             m_topView, m_bottomView, m_slider, m_videoInfoView, m_speedView, m_messageView, m_scaleView,
             m_resolutionView}) {
        view->set_hidden(true);
    }
    if (m_downloadButton->enabled()) {
        // Only while enabled does the download button flip its own hidden state along with the
        // bars.
        m_downloadButton->set_hidden(!m_downloadButton->hidden());
    }
    for (const auto& button : {m_snapshotButton, m_scaleButton, m_resolutionButton, m_volumeButton}) {
        button->set_selected(false);
    }
    enableTouchOptimization(true);
}

void PlayerControlVC::onTapBlank(Point point) {
    // Taps on either bar count only as activity.
    if (m_topView->frame().contains(point) || m_bottomView->frame().contains(point)) {
        updateIdleTime();
        return;
    }
    // A second tap within kTapMs cancels the pending toggle and asks the delegate to play, which
    // toggles play and pause; a first tap schedules the toggle.
    if (m_touch_timer.active()) {
        m_touch_timer.cancel();
        updateIdleTime();
        if (auto delegate = m_delegate.lock()) {
            delegate->play();
        }
        return;
    }
    m_touch_timer = Timer(ui().loop(), kTapMs, Repeat::No, [this] { toggle_control_views(); });
}

void PlayerControlVC::toggle_control_views() {
    const bool was_hidden = m_topView->hidden();
    for (const auto& view :
         std::initializer_list<std::shared_ptr<View>>{m_topView, m_bottomView, m_videoInfoView, m_slider}) {
        view->set_hidden(!was_hidden);
    }
    if (was_hidden) {
        // The message label reappears only when it has text.
        m_messageView->set_hidden(m_messageView->text().empty());
        updateIdleTime();
    } else {
        for (const auto& view : std::initializer_list<std::shared_ptr<View>>{m_messageView, m_scaleView,
                                                                             m_resolutionView, m_speedView}) {
            view->set_hidden(true);
        }
        // Hiding the bars asks the system to read the home indicator preference again.
        set_needs_update_of_home_indicator_auto_hidden();
    }
    if (m_downloadButton->enabled()) {
        m_downloadButton->set_hidden(!m_downloadButton->hidden());
    }
    for (const auto& button : {m_volumeButton, m_scaleButton, m_resolutionButton}) {
        button->set_selected(false);
    }
    enableTouchOptimization(true);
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
    // The button is enabled and shown together; layout_top_bar() gives it a place only while it is
    // enabled.
    m_downloadButton->set_hidden(!downloadable);
    view().set_needs_layout();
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
        // The player screen is the controls' parent; only that screen is held, and only weakly.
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
    // Refresh and motion stop now, before the posted pop runs.
    stopTimer();
    uninstallPlayer();
}

void PlayerControlVC::updatePlayerState(std::int64_t state) {
    load_view_if_needed();
    // Everything is disabled first, so any state other than 0 to 3 leaves the action button,
    // scaling and seeking disabled.
    m_actionButton->set_enabled(false);
    m_scaleButton->set_enabled(false);
    m_slider->set_user_interaction_enabled(false);
    m_playerState = state;
    Resources& resources = ui().resources();
    if (state == 1 || state == 2) {
        // State 1 shows the pause image and state 2 the play image; both allow seeking and
        // scaling.
        m_actionButton->set_image(resources.image(state == 1 ? "button_pause" : "button_play"));
        m_actionButton->set_enabled(true);
        m_scaleButton->set_enabled(true);
        m_slider->set_user_interaction_enabled(true);
    } else if (state == 0 || state == 3) {
        m_actionButton->set_enabled(true);
        m_actionButton->set_image(resources.image("button_play"));
    }
}

void PlayerControlVC::updateDuration(double seconds) {
    load_view_if_needed();
    // A zero duration leaves the slider untouchable; each new duration resets the slider and
    // starts refresh.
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

const char* PlayerControlVC::resolution_name(std::int64_t tag) {
    // Tag 2 and every other value, kNoTitle included, give the last title.
    switch (tag) {
    case 0:
        return "超清";
    case 1:
        return "高清";
    default:
        return "标清";
    }
}

void PlayerControlVC::set_resolution_title(const std::string& title) {
    for (ControlState state : {ControlStates::Normal, ControlStates::Highlighted, ControlStates::Selected}) {
        m_resolutionButton->set_title(title, state);
    }
}

void PlayerControlVC::set_scale_title(const std::string& title) {
    for (ControlState state : {ControlStates::Normal, ControlStates::Highlighted, ControlStates::Selected}) {
        m_scaleButton->set_title(title, state);
    }
}

void PlayerControlVC::updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items,
                                        std::int64_t index) {
    load_view_if_needed();
    // Zero or one item hides the resolution button and leaves the sorted list as it was.
    if (!items || items->size() <= 1) {
        m_resolutionButton->set_hidden(true);
        view().set_needs_layout();
        return;
    }
    // Index -1 is read as the first item.
    const std::int64_t current_index = index == -1 ? 0 : index;
    std::vector<BitrateMapItem> list;
    for (const PlayerMediaItem& item : *items) {
        // index records each item's position in the incoming list, before sorting.
        list.push_back(BitrateMapItem{item.bitrate, static_cast<std::int64_t>(list.size())});
    }
    BitrateMapItem::sort(list);
    if (list.size() > 3) {
        // Only the three highest bitrates are kept.
        list.resize(3);
    }
    const auto kept = static_cast<std::int64_t>(list.size());
    for (std::size_t j = 0; j < list.size(); ++j) {
        // The lowest kept item always gets tag 2: two kept items get tags 1 and 2, and three get
        // 0, 1 and 2.
        list[j].titleTag = static_cast<std::int64_t>(j) + 3 - kept;
    }
    m_sortedIndexList = list;
    // A current index that is not among the kept items shows tag 2's title.
    std::int64_t current_tag = 2;
    for (const BitrateMapItem& item : m_sortedIndexList) {
        if (item.index == current_index) {
            current_tag = item.titleTag;
        }
    }
    set_resolution_title(resolution_name(current_tag));
    const std::shared_ptr<Button> buttons[] = {m_superButton, m_highButton, m_normalButton};
    for (std::int64_t i = 0; i < 3; ++i) {
        // super needs three kept items, high two, normal one.
        const bool enabled = kept > 2 - i;
        buttons[i]->set_enabled(enabled);
        if (enabled) {
            // Disabled buttons keep the title color they were given at creation.
            buttons[i]->set_title_color(kLightGray);
        }
    }
}

void PlayerControlVC::updatePosition(double seconds) {
    load_view_if_needed();
    // Blocked from slider press until kUnblockMs after release, so refresh ticks do not move the
    // thumb during a drag.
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
    std::weak_ptr<Screen> weak_self = weak_from_this();
    ui().loop().post([weak_self, text] {
        auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock());
        if (!self) {
            return;
        }
        self->load_view_if_needed();
        self->show_touch_view(text);
        // Each tip hides the box 2 s later, whichever tip shows by then.
        self->ui().delayed_calls().perform(self, kTipHideAction, kTipMs, [weak_self] {
            if (auto alive = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
                alive->hide_touch_view();
            }
        });
    });
}

void PlayerControlVC::show_touch_view(const std::string& text) {
    if (m_info_view->hidden()) {
        m_info_view->set_hidden(false);
    }
    m_info_label->set_text(text);
}

void PlayerControlVC::hide_touch_view() {
    m_info_view->set_hidden(true);
}

// Gestures.

void PlayerControlVC::startTouch(Point point) {
    m_touch_type.clear();
    const Rect screen = m_services.screen.bounds();
    const double width = std::trunc(screen.width());
    const double height = std::trunc(screen.height());
    // A touch that starts within kEdgeX or kEdgeY of the screen edge zeroes the start point, which
    // moved() then treats as no gesture.
    if (point.x < kEdgeX || point.x > width - kEdgeX || point.y < kEdgeY || point.y > height - kEdgeY) {
        m_start_point = Point{0, 0};
        return;
    }
    // Holding past kLongTouchMs without a decided swipe starts fast play.
    m_long_touch_timer = Timer(ui().loop(), kLongTouchMs, Repeat::No, [this] { start_long_touch(); });
    m_start_point = point;
}

void PlayerControlVC::start_long_touch() {
    m_touch_type = "long_touch";
    show_touch_view("正在快进中3x");
    if (auto delegate = m_delegate.lock()) {
        delegate->playbackRate(kFastRate);
    }
    m_services.sounds.play(kLongTouchSound);
}

void PlayerControlVC::end_long_touch() {
    m_long_touch_timer.cancel();
    hide_touch_view();
    if (auto delegate = m_delegate.lock()) {
        delegate->playbackRate(m_rate_now);
    }
}

void PlayerControlVC::moved(Point point) {
    const Rect screen = m_services.screen.bounds();
    const auto width = static_cast<std::int64_t>(std::trunc(screen.width()));
    const auto height = static_cast<std::int64_t>(std::trunc(screen.height()));
    const std::int64_t half = width / 2;
    if (m_touch_type.empty()) {
        if (m_start_point.x == 0 && m_start_point.y == 0) {
            return;
        }
        // Horizontal movement is tested first, so a diagonal that passes kDecideDistance on both
        // axes becomes a seek.
        if (std::fabs(point.x - m_start_point.x) >= kDecideDistance) {
            m_touch_type = "x";
            m_start_touch_value = m_slider->value();
        } else if (std::fabs(point.y - m_start_point.y) >= kDecideDistance) {
            m_touch_type = "y";
            // The left half of the screen adjusts brightness and the right half volume; the start
            // value comes from whichever one applies.
            m_start_touch_value = m_start_point.x < static_cast<double>(half)
                                      ? m_services.screen.brightness()
                                      : static_cast<double>(getVolume());
        }
    }
    if (m_touch_type.empty() || m_touch_type == "long_touch") {
        return;
    }
    // A decided swipe cancels any pending long touch and restores the chosen rate.
    end_long_touch();
    if (m_touch_type == "x") {
        // The seek span is kSeekSecondsPerWidth across the full screen width: moving a quarter of
        // the width seeks a quarter of that span, clamped to 0 through the slider's maximum.
        const double delta = kSeekSecondsPerWidth / static_cast<double>(std::max<std::int64_t>(width, 1)) *
                             (point.x - m_start_point.x);
        const char* label = delta > 0 ? "前进到" : "后退到";
        m_end_touch_value = std::clamp(m_start_touch_value + delta, 0.0,
                                       std::max(0.0, static_cast<double>(m_slider->maximumValue())));
        show_touch_view(
            strprintf("%s:%s", label, PlayerLabelView::formatTimeInterval(m_end_touch_value).c_str()));
        return;
    }
    // Four fifths of the screen height spans the full volume range. On an 800-point screen with a
    // maximum of 1.0, each point upward adds 1/640; brightness uses the same step.
    const std::int64_t divisor = (height * 4) / 5;
    const double step = divisor > 0 ? getMaxVolume() / static_cast<double>(divisor) : 0.0;
    auto value = static_cast<float>(m_start_touch_value - (point.y - m_start_point.y) * step);
    if (m_start_point.x < static_cast<double>(half)) {
        value = std::clamp(value, 0.0F, 1.0F);
        // The first brightness change saves the outside value, which view_will_disappear()
        // restores.
        show_touch_view(strprintf("亮度:%d%%", static_cast<int>(value * 100)));
        if (!m_brightness) {
            m_outside_brightness = m_services.screen.brightness();
        }
        m_brightness = value;
        m_services.screen.set_brightness(value);
    } else {
        value = std::clamp(value, 0.0F, std::max(0.0F, getMaxVolume()));
        show_touch_view(strprintf("音量:%d%%", static_cast<int>(value * 100)));
        setVolume(value);
    }
}

void PlayerControlVC::touchEnd(Point) {
    hide_touch_view();
    end_long_touch();
    // Only a horizontal swipe seeks when the touch ends, and the refresh timer restarts first.
    if (m_touch_type == "x") {
        startTimer();
        if (auto delegate = m_delegate.lock()) {
            delegate->seek(m_end_touch_value);
        }
    }
}

void PlayerControlVC::touchCancelled() {
    // The finger is gone: fast play ends, and nothing the touch prepared is carried out.
    end_long_touch();
    m_touch_type.clear();
    m_start_point = Point{0, 0};
}

void PlayerControlVC::setVolume(float volume) {
    auto slider = m_volumeSlider.lock();
    if (!slider) {
        return;
    }
    // The value goes through the system slider, whose sent action applies it.
    m_volumeView2->set_shows_volume_slider(true);
    slider->set_value(volume);
    slider->send_actions(ControlEvent::TouchUpInside);
    m_volumeView2->size_to_fit();
}

float PlayerControlVC::getVolume() const {
    auto slider = m_volumeSlider.lock();
    return slider ? slider->value() : 0.0F;
}

float PlayerControlVC::getMaxVolume() const {
    auto slider = m_volumeSlider.lock();
    return slider ? slider->maximum_value() : 0.0F;
}

void PlayerControlVC::sliderDown() {
    updateIdleTime();
    // While the slider is dragged, position updates, taps and refresh all pause.
    m_blockPositionUpdate = true;
    m_tapGesture->set_enabled(false);
    stopTimer();
}

void PlayerControlVC::onSliderSeek() {
    updateIdleTime();
    if (auto delegate = m_delegate.lock()) {
        // Each value change asks the delegate for a preview at the slider's value.
        delegate->render(m_slider->value());
    }
}

void PlayerControlVC::sliderUp() {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // Position updates resume only kUnblockMs after release, while taps and refresh resume at
    // once.
    ui().delayed_calls().perform(shared_from_this(), kUnblockAction, kUnblockMs, [weak_self] {
        if (auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock())) {
            self->m_blockPositionUpdate = false;
        }
    });
    m_tapGesture->set_enabled(true);
    startTimer();
    if (auto delegate = m_delegate.lock()) {
        delegate->seek(m_slider->value());
    }
}

// Menus, snapshot and download.

void PlayerControlVC::onClickSpeed() {
    updateIdleTime();
    m_speedView->set_hidden(false);
    enableTouchOptimization(false);
}

void PlayerControlVC::onSpeedChange(int tag) {
    // Tags outside 0 to 3 fall back to 1.0X.
    const SpeedChoice choice = tag >= 0 && tag < 4 ? kSpeeds[tag] : kSpeeds[1];
    m_speedView->set_hidden(true);
    // m_rate_now is the rate that end_long_touch() restores after fast play.
    m_rate_now = choice.rate;
    m_speed_btn->set_title(choice.title);
    enableTouchOptimization(true);
    if (auto delegate = m_delegate.lock()) {
        delegate->playbackRate(choice.rate);
    }
}

void PlayerControlVC::onScale() {
    updateIdleTime();
    m_resolutionView->set_hidden(true);
    m_resolutionButton->set_selected(false);
    m_volumeButton->set_selected(false);
    const bool show = m_scaleView->hidden();
    m_scaleButton->set_selected(show);
    enableTouchOptimization(!show);
    if (!show) {
        m_scaleView->set_hidden(true);
        return;
    }
    // The panel grows upward from its bottom edge.
    const Rect full = m_scaleView->frame();
    // The panel starts as a zero-height frame at its bottom edge and animates to full height in
    // 0.3 s.
    m_scaleView->set_frame(Rect{full.x(), full.max_y(), full.width(), 0});
    m_scaleView->set_hidden(false);
    std::weak_ptr<View> panel = m_scaleView;
    ui().animate(0.3, [panel, full] {
        if (auto view = panel.lock()) {
            view->set_frame(full);
        }
    });
}

void PlayerControlVC::onScaleChange(int tag) {
    updateIdleTime();
    m_scaleView->set_hidden(true);
    m_scaleButton->set_selected(false);
    set_scale_title(tag == 0 ? "适应" : "填充");
    if (auto delegate = m_delegate.lock()) {
        delegate->scale(tag);
    }
}

void PlayerControlVC::onResolutionChange(int tag) {
    updateIdleTime();
    std::int64_t index = 0;
    for (const BitrateMapItem& item : m_sortedIndexList) {
        // Looks up the incoming-list index for the chosen tag; an unmatched tag requests index 0.
        if (item.titleTag == tag) {
            index = item.index;
            break;
        }
    }
    if (auto delegate = m_delegate.lock()) {
        delegate->changeBitrate(index);
    }
    m_resolutionView->set_hidden(true);
    m_resolutionButton->set_selected(false);
    set_resolution_title(resolution_name(tag));
}

void PlayerControlVC::onSnapshot() {
    updateIdleTime();
    auto delegate = m_delegate.lock();
    std::optional<MediaImage> frame = delegate ? delegate->snapshot() : std::nullopt;
    std::optional<Image> image;
    if (frame) {
        // A failed PNG encoding is logged and leaves no image, yet authorization is still
        // requested.
        if (auto png = frame->png()) {
            image = Image::from_bytes(std::move(*png), "snapshot");
        } else {
            logf("snapshot: %s", png.error().message.c_str());
        }
    }
    // The answer may come on another thread; the save happens on the loop.
    EventLoop& loop = ui().loop();
    PhotoAlbum& album = m_services.album;
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // Captures the loop and the album by reference, so both must outlive the authorization answer.
    album.request_authorization([&loop, &album, weak_self, image](PhotoAuthorization answer) {
        if (answer != PhotoAuthorization::Authorized || !image) {
            return;
        }
        loop.post([&album, weak_self, image] {
            // The album outlives the screens; the screen only tells whether the app still runs it.
            if (weak_self.expired()) {
                return;
            }
            if (auto saved = album.save_image(*image); !saved) {
                logf("snapshot not saved: %s", saved.error().message.c_str());
            }
        });
    });
}

void PlayerControlVC::onDownload() {
    updateIdleTime();
    auto delegate = m_delegate.lock();
    if (!delegate) {
        return;
    }
    std::weak_ptr<Screen> weak_self = weak_from_this();
    delegate->download([weak_self](bool cancelled) {
        auto self = std::static_pointer_cast<PlayerControlVC>(weak_self.lock());
        // A cancelled download or a closed screen leaves the button as it was.
        if (!self || cancelled) {
            return;
        }
        const Rect frame = self->m_downloadButton->frame();
        const double bottom = self->view().bounds().max_y();
        std::weak_ptr<View> button = self->m_downloadButton;
        self->ui().animate(
            0.2,
            [button, frame, bottom] {
                if (auto view = button.lock()) {
                    // The button slides to the bottom of the view in 0.2 s, then returns to its
                    // frame hidden and disabled.
                    view->set_frame(Rect{frame.x(), bottom, frame.width(), frame.height()});
                }
            },
            [button, frame](bool) {
                if (auto view = std::static_pointer_cast<Button>(button.lock())) {
                    view->set_frame(frame);
                    view->set_hidden(true);
                    view->set_enabled(false);
                }
            });
    });
}

} // namespace vz
