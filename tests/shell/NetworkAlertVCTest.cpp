#include "shell/NetworkAlertVC.h"

#include "UiTestBed.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vz {
namespace {

// The popup over a plain screen.
struct PopupStage {
    test::UiTestBed bed;
    std::shared_ptr<Screen> page = std::make_shared<Screen>(bed.ui, "tabBarController");
    std::shared_ptr<NetworkAlertVC> alert = std::make_shared<NetworkAlertVC>(bed.ui);

    PopupStage() {
        bed.window().set_root_screen(page);
        page->present(alert, false);
        bed.settle();
    }
};

TEST(NetworkAlertVCTest, ImagesStretchByTilingInsideTenPointCaps) {
    PopupStage s;
    const EdgeInsets caps{10, 10, 10, 10};
    const std::optional<Image> background = s.alert->background()->image();
    ASSERT_TRUE(background);
    EXPECT_EQ(background->name(), "popup_background");
    EXPECT_EQ(background->cap_insets(), caps);
    EXPECT_EQ(background->resizing_mode(), ResizingMode::Tile);
    for (Button* button : {s.alert->continueButton(), s.alert->cancelButton()}) {
        const auto image = button->background_image_for(ControlStates::Normal);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->name(), "button_parameter_background");
        EXPECT_EQ(image->cap_insets(), caps);
        EXPECT_EQ(image->resizing_mode(), ResizingMode::Tile);
    }
}

TEST(NetworkAlertVCTest, ButtonsReportTheChoice) {
    struct Case {
        const char* name;
        bool tap_continue;
        bool with_block;
        std::vector<bool> heard;
    };
    const std::vector<Case> cases{
        {"continue", true, true, {false}},
        {"cancel", false, true, {true}},
        {"continue without a block does nothing", true, false, {}},
        {"cancel without a block does nothing", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupStage s;
        std::vector<bool> heard;
        if (c.with_block) {
            s.alert->cancelBlock = [&](bool cancelled) { heard.push_back(cancelled); };
        }
        Button* button = c.tap_continue ? s.alert->continueButton() : s.alert->cancelButton();
        s.bed.tap(button->frame().center());
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(s.bed.window().visible_screen(), s.alert.get());
    }
}

} // namespace
} // namespace vz
