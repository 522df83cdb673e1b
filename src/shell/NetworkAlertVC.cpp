/*
 * Builds a dimmed full-window overlay with a centred popup holding a message label and two
 * buttons, then skins the popup and buttons with tiled images. load_view keeps only weak
 * references to the popup background and buttons, so the root view owns them, and view_did_load
 * reads them back through the accessors, skipping any that are gone. Both buttons end in
 * cancelBlock, false for continue and true for cancel.
 */
#include "shell/NetworkAlertVC.h"

#include "base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

namespace vz {
namespace {

// Popup and button sizes in points; the popup is centred, so on a 320 by 480 window it sits at
// (20, 160).
constexpr double kPopupWidth = 280;
constexpr double kPopupHeight = 160;
constexpr double kButtonWidth = 100;
constexpr double kButtonHeight = 36;
// The 10-point cap on each edge stays fixed while the middle of the image tiles to the view's
// size.
constexpr double kCapInset = 10;

} // namespace

// Shown over the full screen so the translucent black root lets the screen beneath show through.
NetworkAlertVC::NetworkAlertVC(UiContext& ui) : Screen(ui, kClassName) {
    set_presentation_style(PresentationStyle::OverFullScreen);
}

void NetworkAlertVC::load_view() {
    const Rect bounds = ui().window().bounds();
    auto root = std::make_shared<View>(bounds);
    root->set_background_color(Color{0, 0, 0, 0.4});

    const Rect popup{(bounds.width() - kPopupWidth) / 2, (bounds.height() - kPopupHeight) / 2, kPopupWidth,
                     kPopupHeight};
    auto background = std::make_shared<ImageView>(popup);
    root->add_subview(background);
    m_background = background;

    auto message = std::make_shared<Label>(Rect{popup.x() + 20, popup.y() + 24, kPopupWidth - 40, 60});
    message->set_text("当前使用的是移动网络，是否继续？");
    message->set_number_of_lines(0);
    message->set_alignment(TextAlignment::Center);
    root->add_subview(message);

    // Both buttons sit 20 points above the popup's bottom edge: with the popup at y 160, max_y is
    // 320 and the buttons start at 320 - 36 - 20 = 264.
    const double button_y = popup.max_y() - kButtonHeight - 20;
    auto cancel = std::make_shared<Button>(
        ButtonType::Custom, Rect{popup.x() + 30, button_y, kButtonWidth, kButtonHeight});
    cancel->set_title("取消");
    // The target closures hold only a weak reference, so the buttons do not keep this screen
    // alive, and the lock keeps it alive for the length of the handler.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    cancel->add_target(this, "onCancel:", ControlEvent::TouchUpInside, [this, weak_self](Control& sender) {
        if (auto self = weak_self.lock()) {
            onCancel(&sender);
        }
    });
    root->add_subview(cancel);
    m_cancelButton = cancel;

    auto go_on = std::make_shared<Button>(
        ButtonType::Custom, Rect{popup.max_x() - 30 - kButtonWidth, button_y, kButtonWidth, kButtonHeight});
    go_on->set_title("继续");
    go_on->add_target(this, "onContinue:", ControlEvent::TouchUpInside, [this, weak_self](Control& sender) {
        if (auto self = weak_self.lock()) {
            onContinue(&sender);
        }
    });
    root->add_subview(go_on);
    m_continueButton = go_on;

    set_view(root);
}

void NetworkAlertVC::view_did_load() {
    const EdgeInsets caps{kCapInset, kCapInset, kCapInset, kCapInset};
    // A missing resource is logged and gives an empty optional, which is then passed on to
    // set_image or set_background_image.
    auto resizable = [&](const char* name) -> std::optional<Image> {
        auto image = ui().resources().image(name);
        if (!image) {
            logf("no image %s", name);
            return std::nullopt;
        }
        return image->resizable(caps, ResizingMode::Tile);
    };
    if (auto* view = background()) {
        view->set_image(resizable("popup_background"));
    }
    const auto button_background = resizable("button_parameter_background");
    for (Button* button : {continueButton(), cancelButton()}) {
        if (button != nullptr) {
            button->set_background_image(button_background, ControlStates::Normal);
        }
    }
}

void NetworkAlertVC::onContinue(Control*) {
    if (cancelBlock) {
        auto block = cancelBlock; // the block may dismiss and release this screen
        block(false);
    }
}

void NetworkAlertVC::onCancel(Control*) {
    if (cancelBlock) {
        auto block = cancelBlock;
        block(true);
    }
}

} // namespace vz
