/*
 * RecordingScreen logs each lifecycle call and each segue preparation as "name event" into one
 * journal shared by all screens, so the exact interleaving across screens can be compared. Stage
 * puts three such screens under a navigation screen whose root is A; show() installs it as the
 * window root, settles, and clears the journal, so only the step under test is compared. The tests
 * cover the ordering of push, pop, presentation and dismissal, a transition queued behind another,
 * appearance forwarded to children, stack contents after pops, tab selection, segue routing and
 * the home-indicator answer.
 */
#include "UiTestBed.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vz {
namespace {

using Journal = std::vector<std::string>;

// Writes every lifecycle call into a shared journal as "name event".
class RecordingScreen : public Screen {
public:
    // The Screen base is built before the members, so it receives a copy of name before m_name
    // moves from it.
    RecordingScreen(UiContext& ui, std::string name, Journal& journal)
        : Screen(ui, name), m_name(std::move(name)), m_journal(journal) {}

    void view_did_load() override { note("load"); }
    void view_will_appear(bool) override { note("will_appear"); }
    void view_did_appear(bool) override { note("did_appear"); }
    void view_will_disappear(bool) override { note("will_disappear"); }
    void view_did_disappear(bool) override { note("did_disappear"); }
    void prepare_for_segue(Segue& segue, const void*) override {
        note("prepare " + segue.identifier + " -> " + segue.destination->class_name());
    }

private:
    void note(const std::string& event) { m_journal.push_back(m_name + " " + event); }

    std::string m_name;
    // This is held by reference, so the journal must outlive the screen; Stage declares journal
    // ahead of the screens for that reason.
    Journal& m_journal;
};

// Member order matters: bed and journal must exist before the screen() calls in the initializers
// below use them.
struct Stage {
    test::UiTestBed bed;
    Journal journal;
    std::shared_ptr<RecordingScreen> a = screen("A");
    std::shared_ptr<RecordingScreen> b = screen("B");
    std::shared_ptr<RecordingScreen> c = screen("C");
    std::shared_ptr<NavigationScreen> nav =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", a);

    std::shared_ptr<RecordingScreen> screen(const std::string& name) {
        return std::make_shared<RecordingScreen>(bed.ui, name, journal);
    }
    void show() {
        bed.window().set_root_screen(nav);
        bed.settle();
        journal.clear();
    }
};

TEST(ScreenTest, AppearanceCallbacksComeInOrder) {
    struct Case {
        const char* name;
        std::function<void(Stage&)> setup;
        std::function<void(Stage&)> act;
        Journal expected;
    };
    // The expected lists show the rules. The incoming screen loads first. The outgoing screen's
    // will_disappear comes before the incoming will_appear, and the did_ calls follow in the same
    // order. Completions run last.
    std::vector<Case> cases{
        {"push",
         [](Stage&) {},
         [](Stage& s) { s.nav->push(s.b, false); },
         {"B load", "A will_disappear", "B will_appear", "A did_disappear", "B did_appear"}},
        {"animated push finishes after the transition",
         [](Stage&) {},
         [](Stage& s) {
             s.nav->push(s.b, true);
             // The marker shows that only the will_ calls happen at once; the did_ calls wait
             // until the transition time has passed.
             s.journal.push_back("--");
             s.bed.advance(UiContext::kTransitionMs);
         },
         {"B load", "A will_disappear", "B will_appear", "--", "A did_disappear", "B did_appear"}},
        {"pop",
         [](Stage& s) { s.nav->push(s.b, false); },
         [](Stage& s) { s.nav->pop(false); },
         {"B will_disappear", "A will_appear", "B did_disappear", "A did_appear"}},
        {"pop to root skips the screens in between",
         [](Stage& s) {
             s.nav->push(s.b, false);
             s.nav->push(s.c, false);
         },
         [](Stage& s) { s.nav->pop_to_root(false); },
         {"C will_disappear", "A will_appear", "C did_disappear", "A did_appear"}},
        {"popping a screen no longer on the stack does nothing",
         [](Stage& s) {
             s.nav->push(s.b, false);
             s.nav->pop(false);
         },
         [](Stage& s) { s.nav->pop_screen(*s.b, false); },
         {}},
        {"full-screen presentation covers the presenter",
         [](Stage&) {},
         [](Stage& s) { s.nav->present(s.b, false, [&s] { s.journal.push_back("done"); }); },
         {"B load", "A will_disappear", "B will_appear", "A did_disappear", "B did_appear", "done"}},
        {"a sheet leaves the presenter on screen",
         [](Stage& s) { s.b->set_presentation_style(PresentationStyle::Sheet); },
         [](Stage& s) { s.a->present(s.b, false); },
         {"B load", "B will_appear", "B did_appear"}},
        {"dismissal",
         [](Stage& s) { s.nav->present(s.b, false); },
         [](Stage& s) { s.b->dismiss(false, [&s] { s.journal.push_back("done"); }); },
         {"B will_disappear", "A will_appear", "B did_disappear", "A did_appear", "done"}},
        {"a push while a dismissal is under way waits for it",
         [](Stage& s) { s.nav->present(s.b, false); },
         [](Stage& s) {
             // The dismissal and the push are both animated; the push is held until the dismissal
             // has finished, so C starts loading only after A's did_appear.
             s.b->dismiss(true);
             s.nav->push(s.c, true);
             s.bed.advance(UiContext::kTransitionMs);
         },
         {"B will_disappear", "A will_appear", "B did_disappear", "A did_appear", "C load",
          "A will_disappear", "C will_appear", "A did_disappear", "C did_appear"}},
        {"a second presentation is refused",
         [](Stage& s) { s.nav->present(s.b, false); },
         [](Stage& s) { s.a->present(s.c, false); },
         {}},
        {"child screens follow their parent",
         [](Stage& s) {
             s.b->add_child(s.c);
             // These view() and view_ptr() calls load B and C during setup, and the journal is
             // cleared afterwards, which is why no load entries are expected for the push.
             s.b->view().add_subview(s.c->view_ptr());
         },
         [](Stage& s) { s.nav->push(s.b, false); },
         {"A will_disappear", "B will_appear", "C will_appear", "A did_disappear", "B did_appear",
          "C did_appear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s;
        s.show();
        // Settling after both setup and act lets queued transitions finish, so the journal holds
        // only what the act caused.
        c.setup(s);
        s.bed.settle();
        s.journal.clear();
        c.act(s);
        s.bed.settle();
        EXPECT_EQ(s.journal, c.expected);
    }
}

TEST(ScreenTest, NavigationStackAndVisibleScreen) {
    Stage s;
    s.show();
    s.nav->push(s.b, false);
    s.nav->push(s.c, false);
    EXPECT_EQ(s.nav->visible_screen(), s.c.get());
    EXPECT_EQ(s.c->navigation_screen(), s.nav.get());
    // Popping B takes C with it.
    s.nav->pop_screen(*s.b, false);
    EXPECT_EQ(s.nav->stack().size(), 1u);
    EXPECT_EQ(s.nav->top_screen(), s.a.get());
    EXPECT_EQ(s.b->parent(), nullptr);
    // pop() returns null and leaves the root in place when only the root is on the stack.
    EXPECT_EQ(s.nav->pop(false), nullptr); // the root stays
    // Only the top screen's view is in the tree.
    EXPECT_TRUE(s.a->view().is_descendant_of(s.nav->view()));
    // B was removed from the stack, so its view has left the tree.
    EXPECT_EQ(s.b->view().superview(), nullptr);

    auto alert = std::make_shared<AlertScreen>(s.bed.ui, "t", "m");
    s.a->present(alert, false);
    // The alert presented from A counts as the visible screen for both the navigation screen and
    // the window.
    EXPECT_EQ(s.nav->visible_screen(), alert.get());
    EXPECT_EQ(s.bed.window().visible_screen(), alert.get());

    s.nav->set_bar_hidden(true, true);
    EXPECT_TRUE(s.nav->bar_hidden());
    EXPECT_TRUE(s.nav->bar().hidden());
}

TEST(ScreenTest, ScreenLeavingTheStackCanStillPresent) {
    Stage s;
    s.show();
    s.nav->push(s.b, false);
    // While B's pop runs, only the transition holds B; presenting from B finishes the pop first.
    (void)s.nav->pop(true);
    Screen* leaving = s.b.get();
    // The weak pointer shows when B is destroyed; the raw pointer lets B be called after the test
    // drops its last strong reference.
    std::weak_ptr<Screen> watch = s.b;
    s.b.reset();
    leaving->present(s.c, false);
    // After present() returns, the finished pop has released B, and C has been presented to the
    // window while A stays on top of the stack.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(s.nav->top_screen(), s.a.get());
    EXPECT_EQ(s.bed.window().visible_screen(), s.c.get());
}

TEST(ScreenTest, TabContainerMovesAppearanceWithTheSelection) {
    test::UiTestBed bed;
    Journal journal;
    auto first = std::make_shared<RecordingScreen>(bed.ui, "T0", journal);
    auto second = std::make_shared<RecordingScreen>(bed.ui, "T1", journal);
    auto third = std::make_shared<RecordingScreen>(bed.ui, "T2", journal);
    auto tabs = std::make_shared<TabScreen>(bed.ui, "tabBarController");
    tabs->set_screens({first, second, third});
    // A container that wants its other children ready loads them itself.
    third->load_view_if_needed();
    bed.window().set_root_screen(tabs);
    // T2 was loaded by hand before the tabs went on screen; installing the tabs then loads and
    // shows only the selected tab, T0.
    EXPECT_EQ(journal, (Journal{"T2 load", "T0 load", "T0 will_appear", "T0 did_appear"}));

    journal.clear();
    tabs->set_selected_index(1);
    // Selecting the current index again, or an index past the three tabs, adds nothing to the
    // journal.
    tabs->set_selected_index(1);
    tabs->set_selected_index(9);
    EXPECT_EQ(journal, (Journal{"T1 load", "T0 will_disappear", "T1 will_appear", "T0 did_disappear",
                                "T1 did_appear"}));
    EXPECT_EQ(tabs->selected_screen(), second.get());
    EXPECT_EQ(second->tab_screen(), tabs.get());
    // The selected tab's view fills the 844 pt window height minus the tab bar.
    EXPECT_EQ(second->view().frame().height(), 844 - TabScreen::kTabBarHeight);

    // The tab bar's buttons select too, and only the selected one shows the tint.
    journal.clear();
    // x = 390 × 2.5 / 3 = 325 falls in the third of three equal buttons (260 to 390), and y = 824
    // lies inside the tab bar, so index 2 is selected.
    bed.tap({390.0 * 2.5 / 3, 844 - 20});
    EXPECT_EQ(tabs->selected_index(), 2u);
    const auto& buttons = tabs->tab_bar().subviews();
    ASSERT_EQ(buttons.size(), 3u);
    const auto title_color = [&](std::size_t index) {
        return dynamic_cast<const Button&>(*buttons[index]).current_title_color();
    };
    // The two unselected buttons share a title colour, and the selected one differs from them.
    EXPECT_EQ(title_color(0), title_color(1));
    EXPECT_NE(title_color(2), title_color(0));
}

TEST(ScreenTest, SeguesCreatePrepareAndShowTheDestination) {
    Stage s;
    int created = 0;
    // The factory counts creations, so each case can tell whether its segue built a destination.
    s.bed.ui.screens().register_screen("webViewController", [&](UiContext& ui) {
        ++created;
        return std::make_shared<RecordingScreen>(ui, "webViewController", s.journal);
    });
    auto page = std::make_shared<RecordingScreen>(s.bed.ui, "FirstViewController", s.journal);
    auto tabs = std::make_shared<TabScreen>(s.bed.ui, "tabBarController");
    tabs->set_screens({page});
    // Replacing nav before show() makes the tabs the root of the stack; the Stage's first
    // navigation screen is never installed.
    s.nav = std::make_shared<NavigationScreen>(s.bed.ui, "navigationViewController", tabs);
    s.show();

    struct Case {
        const char* name;
        Screen* source;
        const char* segue;
        bool performed;
    };
    std::vector<Case> cases{
        {"a page inside the tabs pushes onto the root stack", page.get(), "go_web", true},
        {"an unknown segue does nothing", page.get(), "go_nowhere", false},
        {"a segue of another screen does nothing", page.get(), "scan", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Returning to the root each time puts the tabs back on top, whatever the previous case
        // pushed.
        s.nav->pop_to_root(false);
        s.journal.clear();
        int before = created;
        // perform_segue reports whether a segue was found. "scan" belongs to myPageViewController,
        // so it is not found from FirstViewController.
        EXPECT_EQ(c.source->perform_segue(c.segue, nullptr), c.performed);
        s.bed.advance(UiContext::kTransitionMs);
        EXPECT_EQ(created, before + (c.performed ? 1 : 0));
        if (c.performed) {
            ASSERT_FALSE(s.journal.empty());
            // The source's prepare call must be the first entry, before anything is logged for the
            // destination.
            EXPECT_EQ(s.journal.front(),
                      std::string(c.source->class_name()) + " prepare go_web -> webViewController");
            // The destination lands on the root navigation stack even though the source sits
            // inside the tab container.
            EXPECT_EQ(s.nav->top_screen()->class_name(), "webViewController");
        }
    }
}

class OrientationScreen : public Screen {
public:
    using Screen::Screen;
    std::shared_ptr<Screen> top;
    // This forwards the home-indicator question to whichever screen top holds, or returns null
    // when it holds none.
    Screen* child_for_home_indicator_auto_hidden() const override { return top.get(); }
};

class HidingScreen : public Screen {
public:
    using Screen::Screen;
    bool prefers_home_indicator_auto_hidden() const override { return true; }
};

TEST(ScreenTest, HomeIndicatorAnswerFollowsTheChosenChild) {
    test::UiTestBed bed;
    auto root = std::make_shared<OrientationScreen>(bed.ui, "root");
    // With no child chosen, the root gives its own answer, which is false here.
    EXPECT_FALSE(root->home_indicator_auto_hidden());
    root->top = std::make_shared<HidingScreen>(bed.ui, "player");
    EXPECT_TRUE(root->home_indicator_auto_hidden());
    root->set_needs_update_of_supported_interface_orientations();
    // The request is counted, so one call yields 1.
    EXPECT_EQ(root->orientation_update_requests(), 1);
}

} // namespace
} // namespace vz
