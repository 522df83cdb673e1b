/*
 * Tests the view tree's geometry and event rules: converting points and rects between views
 * through a scrolled panel, hit testing, a subclass that widens its own touch area, lookup by tag
 * and class name, and layout passes run by the event loop. Most tests build the same Tree and
 * check table-driven cases against it, each under its own trace name. The layout test drives a
 * Screen through the shared UI test bed and checks that layout hooks run only when the loop
 * settles.
 */
#include "UiTestBed.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

// A control-like strip whose touch area reaches 30 pt above it and 10 pt below it.
class GrownView : public View {
public:
    using View::View;
    // Claims the point when the view is shown and the widened area contains it. Otherwise it falls
    // back to the normal search, so subviews are still reached the usual way. For a 10 pt tall
    // strip the area runs from 30 pt above its top to 10 pt below its bottom, 50 pt in all.
    View* hit_test(Point point) override {
        Rect area = bounds();
        Rect grown{area.x(), area.y() - 30, area.width(), area.height() + 40};
        if (!hidden() && grown.contains(point)) {
            return this;
        }
        return View::hit_test(point);
    }
    bool point_inside(Point point) const override {
        Rect area = bounds();
        return Rect{area.x(), area.y() - 30, area.width(), area.height() + 40}.contains(point);
    }
};

// Root holds panel and then sibling, and panel holds inner. The panel's bounds origin of (0, 40)
// means panel-local y 40 shows at the panel's top edge, which is y 100 in root.
struct Tree {
    std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 400, 800});
    std::shared_ptr<View> panel = std::make_shared<View>(Rect{50, 100, 300, 300});
    std::shared_ptr<View> inner = std::make_shared<View>(Rect{10, 20, 100, 100});
    std::shared_ptr<View> sibling = std::make_shared<View>(Rect{0, 500, 200, 200});

    Tree() {
        root->add_subview(panel);
        panel->add_subview(inner);
        root->add_subview(sibling);
        panel->set_bounds_origin({0, 40}); // the panel's content is scrolled 40 pt up
    }
};

TEST(ViewTest, ConvertsPointsBetweenViews) {
    Tree t;
    struct Case {
        const char* name;
        View* from;
        Point point;
        View* to;
        Point expected;
    };
    // First case worked through: inner's (0, 0) is (10, 20) in the panel. The panel's frame origin
    // (50, 100) minus its bounds origin (0, 40) adds (50, 60), giving (60, 80) in root. Going on
    // to the sibling subtracts its origin (0, 500), which gives (60, -420).
    std::vector<Case> cases{
        {"inner to root", t.inner.get(), {0, 0}, t.root.get(), {60, 80}},
        {"inner to window space", t.inner.get(), {5, 5}, nullptr, {65, 85}},
        {"root to inner", t.root.get(), {60, 80}, t.inner.get(), {0, 0}},
        {"inner to sibling", t.inner.get(), {0, 0}, t.sibling.get(), {60, -420}},
        {"sibling to panel", t.sibling.get(), {0, 0}, t.panel.get(), {-50, 440}},
        {"to itself", t.panel.get(), {7, 9}, t.panel.get(), {7, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from->convert_point_to(c.point, c.to), c.expected);
        // The way back lands where it started.
        Point back = c.to ? c.from->convert_point_from(c.expected, c.to)
                          : c.from->convert_point_from(c.expected, nullptr);
        EXPECT_EQ(back, c.point);
    }
    // A rect keeps its size, and its origin moves by the same (60, 80) as a point does, so (1, 2)
    // becomes (61, 82).
    EXPECT_EQ(t.inner->convert_rect_to({1, 2, 3, 4}, nullptr), (Rect{61, 82, 3, 4}));
}

TEST(ViewTest, HitTestingFollowsTheStandardRules) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        Point point;
        std::function<View*(Tree&)> expected;
    };
    // Point (70, 100) in root is (20, 40) in the panel and (10, 20) in inner, so inner answers
    // unless a case's change rules it out. Each case rebuilds a fresh Tree so that changes never
    // carry over.
    std::vector<Case> cases{
        {"deepest view under the point",
         [](Tree&) {},
         {70, 100},
         [](Tree& t) {
             return t.inner.get();
         }},
        {"parent where no child is",
         [](Tree&) {},
         {300, 300},
         [](Tree& t) {
             return t.panel.get();
         }},
        {"hidden child is skipped",
         [](Tree& t) { t.inner->set_hidden(true); },
         {70, 100},
         [](Tree& t) {
             return t.panel.get();
         }},
        {"transparent child is skipped",
         [](Tree& t) { t.inner->set_alpha(0.005); },
         {70, 100},
         [](Tree& t) {
             return t.panel.get();
         }},
        {"non-interactive parent hides its children",
         [](Tree& t) { t.panel->set_user_interaction_enabled(false); },
         {70, 100},
         [](Tree& t) {
             return t.root.get();
         }},
        {"child outside its parent is not reached",
         [](Tree& t) {
             // Inner now spans panel-local y 320 to 420, but the panel's visible bounds span only
             // 40 to 340. The test point maps to panel-local (20, 360), which is inside inner but
             // outside the panel, so the search ends at root.
             t.inner->set_frame({10, 320, 100, 100});
         }, // below the panel's visible part
         {70, 420},
         [](Tree& t) {
             return t.root.get();
         }},
        {"topmost sibling wins",
         [](Tree& t) {
             auto cover = std::make_shared<View>(Rect{0, 0, 400, 800});
             cover->set_tag(7);
             t.root->add_subview(cover);
         },
         {70, 100},
         [](Tree& t) {
             return t.root->view_with_tag(7);
         }},
        {"inserted at the bottom stays below",
         [](Tree& t) {
             auto under = std::make_shared<View>(Rect{0, 0, 400, 800});
             under->set_tag(8);
             t.root->insert_subview(under, 0);
         },
         {70, 100},
         [](Tree& t) {
             return t.inner.get();
         }},
        {"outside everything",
         [](Tree&) {},
         {500, 10},
         [](Tree&) -> View* {
             return nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.change(t);
        EXPECT_EQ(t.root->hit_test(c.point), c.expected(t));
    }
}

TEST(ViewTest, OverriddenHitTestReachesOnlyWhereParentsContainThePoint) {
    auto root = std::make_shared<View>(Rect{0, 0, 400, 400});
    auto bar = std::make_shared<View>(Rect{0, 300, 400, 100});
    auto strip = std::make_shared<GrownView>(Rect{20, 50, 360, 10});
    root->add_subview(bar);
    bar->add_subview(strip);
    struct Case {
        Point point;
        View* expected;
    };
    // The bar starts at root y 300, so the strip covers root y 350 to 360 and its widened area
    // covers 320 to 370. That puts 315 and 375 just outside the widened area.
    std::vector<Case> cases{
        {{100, 355}, strip.get()}, // on the strip
        {{100, 325}, strip.get()}, // 25 pt above it, inside the bar
        {{100, 315}, bar.get()},   // 35 pt above it
        {{100, 369}, strip.get()}, // 9 pt below it
        {{100, 375}, bar.get()},   // 15 pt below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.y);
        EXPECT_EQ(root->hit_test(c.point), c.expected);
    }
    // Moved so that its grown area sticks out of the bar's top: the bar no longer passes it on.
    strip->set_frame({20, 5, 360, 10});
    // The moved strip's widened area reaches up to bar-local y -25. Point y 290 is bar-local -10,
    // which is inside that area but outside the bar, so the bar's search never reaches the strip.
    EXPECT_EQ(root->hit_test({100, 290}), root.get());
}

TEST(ViewTest, FindsViewsByTagAndClassName) {
    Tree t;
    t.inner->set_tag(42);
    t.sibling->set_class_name("MPVolumeSlider");
    EXPECT_EQ(t.root->view_with_tag(42), t.inner.get());
    EXPECT_EQ(t.root->find_by_class_name("MPVolumeSlider"), t.sibling.get());
    EXPECT_EQ(t.root->find_by_class_name("Nothing"), nullptr);
}

class LayoutScreen : public Screen {
public:
    using Screen::Screen;
    std::vector<std::string> calls;
    void view_will_layout_subviews() override { calls.push_back("will"); }
    void view_did_layout_subviews() override { calls.push_back("did"); }
};

TEST(ViewTest, LayoutPassesRunOnTheLoopWithHooksAndSafeArea) {
    test::UiTestBed bed;
    auto screen = std::make_shared<LayoutScreen>(bed.ui, "LayoutScreen");
    bed.window().set_root_screen(screen);
    bed.settle();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"will", "did"}));

    // Several requests in one turn make one pass, after the turn.
    screen->calls.clear();
    screen->view().set_needs_layout();
    screen->view().set_needs_layout();
    // Requests only mark the view as needing layout; two marks made before settling still produce
    // one will/did pair.
    EXPECT_TRUE(screen->calls.empty());
    bed.settle();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"will", "did"}));

    // The safe area follows the window's insets, in each view's own coordinates.
    bed.window().set_safe_area_insets({47, 0, 34, 0});
    auto child = std::make_shared<View>(Rect{0, 20, 390, 100});
    screen->view().add_subview(child);
    // Insets are 47 at the top and 34 at the bottom. On the 844 pt tall screen view the safe frame
    // therefore starts at y 47 and is 844 - 47 - 34 = 763 pt tall.
    EXPECT_EQ(screen->view().safe_area_layout_frame(), (Rect{0, 47, 390, 844 - 47 - 34}));
    // The child starts at y 20, so the top inset reaches 27 pt into it, leaving 100 - 27 = 73 pt.
    // Its bottom edge at y 120 is far above the bottom inset at y 810.
    EXPECT_EQ(child->safe_area_layout_frame(), (Rect{0, 27, 390, 73}));
    screen->calls.clear();
    bed.settle();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"will", "did"}));
}

} // namespace
} // namespace vz
