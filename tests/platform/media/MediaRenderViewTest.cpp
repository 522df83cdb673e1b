/*
 * Checks how MediaRenderView places a picture inside its bounds for each scaling mode, using the
 * static content_rect_for, and that a view with bounds but no frame yet reports an empty content
 * rectangle. The table cases trace the arithmetic: a 1920x1080 picture in 400x300 under Fit scales
 * by 400/1920 to 400x225 and is centred at y = (300 - 225) / 2 = 37.5, while Fill scales by
 * 300/1080 to 1600/3 x 300 and is shifted left by half the overflow. A zero picture or zero bounds
 * gives an all-zero rectangle.
 */
#include "platform/media/MediaRenderView.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(MediaRenderViewTest, PlacesThePictureForTheScalingMode) {
    struct Case {
        const char* name;
        MediaRect bounds;
        MediaSize picture;
        MediaScalingMode mode;
        MediaRect expected;
    };
    const std::vector<Case> cases = {
        {"same aspect fills exactly", {0, 0, 400, 300}, {320, 240}, MediaScalingMode::Fit, {0, 0, 400, 300}},
        {"wide picture fits with bars",
         {0, 0, 400, 300},
         {1920, 1080},
         MediaScalingMode::Fit,
         {0, 37.5, 400, 225}},
        {"wide picture fills and crops the sides",
         {0, 0, 400, 300},
         {1920, 1080},
         MediaScalingMode::Fill,
         {-(1600.0 / 3 - 400) / 2, 0, 1600.0 / 3, 300}},
        {"tall picture fits with side bars",
         {0, 0, 400, 300},
         {100, 200},
         MediaScalingMode::Fit,
         {125, 0, 150, 300}},
        {"no picture size", {0, 0, 400, 300}, {0, 0}, MediaScalingMode::Fit, {0, 0, 0, 0}},
        {"no bounds yet", {0, 0, 0, 0}, {320, 240}, MediaScalingMode::Fill, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tall case: 100x200 in 400x300 under Fit takes the smaller factor 1.5, giving 150x300
        // centred at x = 125.
        const MediaRect rect = MediaRenderView::content_rect_for(c.bounds, c.picture, c.mode);
        EXPECT_NEAR(rect.x, c.expected.x, 1e-6);
        EXPECT_NEAR(rect.y, c.expected.y, 1e-6);
        EXPECT_NEAR(rect.width, c.expected.width, 1e-6);
        EXPECT_NEAR(rect.height, c.expected.height, 1e-6);
    }
}

// No frame has been delivered, so there is no picture size to place even though the bounds are
// set.
TEST(MediaRenderViewTest, HasNoContentBeforeTheFirstFrame) {
    MediaRenderView view;
    view.set_bounds(400, 300);
    EXPECT_EQ(view.latest_frame(), nullptr);
    const MediaRect rect = view.content_rect();
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 0);
}

} // namespace
} // namespace vz
