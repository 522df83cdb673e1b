#include "UiTestBed.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextMeasurer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vz {
namespace {

// The first view of this kind in the tree that passes the test.
template <typename Kind> Kind* find_view(View& view, const std::function<bool(Kind&)>& test = {}) {
    // The view itself is checked before its subviews, and subviews in order, so the match nearest
    // the top of the first branch wins; an empty test accepts the first view of the kind.
    if (auto* found = dynamic_cast<Kind*>(&view); found && (!test || test(*found))) {
        return found;
    }
    for (const auto& child : view.subviews()) {
        if (auto* found = find_view<Kind>(*child, test)) {
            return found;
        }
    }
    return nullptr;
}

Label* label_with_text(View& view, const std::string& text) {
    return find_view<Label>(view, [&](Label& label) { return label.text() == text; });
}

Rect window_frame(const View& view) {
    // Converts the view's own bounds, placed at the origin, to window coordinates (nullptr
    // target), so views under different parents can be compared.
    return view.convert_rect_to(Rect{{0, 0}, view.frame().size}, nullptr);
}

bool contains(const Rect& outer, const Rect& inner) {
    // Edges count as inside, so a frame equal to the outer one is contained.
    return inner.x() >= outer.x() && inner.y() >= outer.y() && inner.max_x() <= outer.max_x() &&
           inner.max_y() <= outer.max_y();
}

// A button that counts its taps, over the middle of the view.
std::shared_ptr<Button> counting_button(View& on, int& taps) {
    // Spans x 20 to 370 and y 300 to 544, so its centre (195, 422) lies under the middle of a 390
    // by 844 window and {40, 310} lies near its top-left corner.
    auto button = std::make_shared<Button>(ButtonType::Custom, Rect{20, 300, 350, 244});
    button->add_target(&taps, "tap", ControlEvent::TouchUpInside, [&taps](Control&) { ++taps; });
    on.add_subview(button);
    return button;
}

struct AlertStage {
    test::UiTestBed bed;
    std::shared_ptr<Screen> page = std::make_shared<Screen>(bed.ui, "tabBarController");
    std::shared_ptr<NavigationScreen> nav =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", page);

    AlertStage() {
        bed.window().set_root_screen(nav);
        bed.settle();
    }
};

TEST(AlertTest, HandlerRunsAfterTheAlertIsDismissed) {
    struct Case {
        const char* name;
        std::size_t chosen;
        bool by_touch;
        std::string expected;
    };
    std::vector<Case> cases{
        {"default action by a tap on its button", 0, true, "确定"},
        {"cancel action by a tap on its button", 1, true, "取消"},
        {"chosen from code", 0, false, "确定"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertStage s;
        std::vector<std::string> ran;
        Screen* visible_in_handler = nullptr;
        auto alert = std::make_shared<AlertScreen>(s.bed.ui, "提示", "message");
        // Each handler keeps its own title by copy and records which screen is visible at the
        // moment it runs.
        auto handler = [&](const std::string& title) {
            return [&, title] {
                ran.push_back(title);
                visible_in_handler = s.bed.window().visible_screen();
            };
        };
        alert->add_action("确定", AlertActionStyle::Default, handler("确定"));
        alert->add_action("取消", AlertActionStyle::Cancel, handler("取消"));
        s.nav->present(alert, true);
        s.bed.advance(UiContext::kTransitionMs);
        ASSERT_EQ(s.bed.window().visible_screen(), alert.get());
        // The presenter stays on screen under an alert.
        EXPECT_TRUE(s.page->is_visible());

        if (c.by_touch) {
            Button* button = alert->action_button(c.chosen);
            ASSERT_NE(button, nullptr);
            // The bed taps in window coordinates, so the button's centre is converted first.
            s.bed.tap(button->convert_point_to(button->bounds().center(), nullptr));
        } else {
            alert->choose(c.chosen);
        }
        // chosen is 0 or 1, so 1 - chosen is the other action; it must neither run nor replace the
        // first choice.
        alert->choose(1 - c.chosen); // a second choice does nothing
        EXPECT_TRUE(ran.empty()) << "the handler waits for the dismissal";
        s.bed.advance(UiContext::kTransitionMs);
        EXPECT_EQ(ran, std::vector<std::string>{c.expected});
        // The handler runs with the page visible again and the alert already gone.
        EXPECT_EQ(visible_in_handler, s.page.get());
        EXPECT_EQ(alert->appearance(), Appearance::Disappeared);
        EXPECT_EQ(alert->view().superview(), nullptr);
    }
}

std::vector<std::string> overlay_texts(View& on) {
    std::vector<std::string> texts;
    for (const Overlay* overlay : Overlay::overlays_on(on)) {
        // A spinner has no text to compare, so it is listed as "spinner".
        texts.push_back(overlay->mode() == OverlayMode::Spinner ? "spinner" : overlay->text());
    }
    return texts;
}

// Every overlay in the tree, hiding or not.
int overlays_in(const View& view) {
    // Unlike overlay_texts, this also counts overlays still animating out.
    int count = dynamic_cast<const Overlay*>(&view) != nullptr ? 1 : 0;
    for (const auto& child : view.subviews()) {
        count += overlays_in(*child);
    }
    return count;
}

TEST(OverlayTest, ToastsHideTheirOwnOverlayInOrder) {
    struct Step {
        std::int64_t at_ms;
        std::function<void(test::UiTestBed&, View&)> action;
        std::vector<std::string> shown_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    auto toast = [](const char* text) {
        return [text](test::UiTestBed& bed, View& on) {
            Overlay::toast(bed.ui, on, text);
        };
    };
    auto spinner = [](test::UiTestBed& bed, View& on) {
        Overlay::show(bed.ui, on, true);
    };
    // A, shown at 0, is gone by 1500 while B, shown at 500, lasts until 2000, so each toast's
    // timer starts at its own show and hides only that toast; a spinner has no timer and is still
    // there at 5000; hide_top skips overlays already hiding and returns false once none is left.
    std::vector<Case> cases{
        {"two toasts within the toast time each last their full time",
         {{0, toast("A"), {"A"}},
          {500, toast("B"), {"A", "B"}},
          {1500, nullptr, {"B"}},
          {2000, nullptr, {}}}},
        {"a spinner shown after a toast outlives the toast's timer",
         {{0, toast("A"), {"A"}},
          {200, spinner, {"A", "spinner"}},
          {1500, nullptr, {"spinner"}},
          {5000, nullptr, {"spinner"}}}},
        {"hiding the top overlay takes the newest one that is not hiding",
         {{0, spinner, {"spinner"}},
          {100, toast("A"), {"spinner", "A"}},
          {200, [](test::UiTestBed&, View& on) { EXPECT_TRUE(Overlay::hide_top(on, true)); }, {"spinner"}},
          {300, [](test::UiTestBed&, View& on) { EXPECT_TRUE(Overlay::hide_top(on, true)); }, {}},
          {400, [](test::UiTestBed&, View& on) { EXPECT_FALSE(Overlay::hide_top(on, true)); }, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::UiTestBed bed;
        auto host = std::make_shared<View>(Rect{0, 0, 390, 844});
        bed.window().add_subview(host);
        std::int64_t now = 0;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.at_ms);
            // Steps hold absolute times, so the clock advances by the gap since the previous step.
            bed.advance(step.at_ms - now);
            now = step.at_ms;
            if (step.action) {
                step.action(bed, *host);
            }
            EXPECT_EQ(overlay_texts(*host), step.shown_after);
        }
        // Hidden overlays leave the window once their animation is over.
        bed.advance(10000);
        // After a 10 s advance, the overlays left in the tree must be exactly the shown ones, so
        // every hidden overlay has been removed.
        EXPECT_EQ(overlays_in(bed.window()), static_cast<int>(overlay_texts(*host).size()));
    }
}

TEST(OverlayTest, HandleHidesExactlyItsOwnOverlay) {
    test::UiTestBed bed;
    auto host = std::make_shared<View>(Rect{0, 0, 390, 844});
    bed.window().add_subview(host);
    auto spinner = Overlay::show(bed.ui, *host, true);
    // After the reset only the weak handle points to the spinner; it stays alive because the view
    // tree holds it.
    std::weak_ptr<Overlay> handle = spinner;
    spinner.reset();
    Overlay::toast(bed.ui, *host, "A");
    // The sign-in flow hides its spinner by handle, whatever lies above it.
    handle.lock()->hide(true);
    // The hide took the spinner even though toast A lies above it, leaving only A.
    EXPECT_EQ(overlay_texts(*host), std::vector<std::string>{"A"});
    bed.advance(Overlay::kAnimationMs);
    // Once the hide animation is over, the tree drops the overlay, and with it the last owner.
    EXPECT_TRUE(handle.expired());
}

TEST(OverlayTest, AToastIsWideEnoughForChineseText) {
    // Chinese characters take a whole em of the 16 pt text each, digits and Latin letters about half.
    struct Case {
        const char* text;
        double least_width;
    };
    // Worked widths at 16 pt: seven Chinese characters give 112; seven Chinese characters plus the
    // five of "12.5M" at half an em give 152; seven Latin letters give 56.
    for (const Case& c : {Case{"添加下载成功！", 7 * 16}, Case{"成功清理12.5M的缓存", (7 + 5 * 0.5) * 16},
                          Case{"Verezod", 7 * 0.5 * 16}}) {
        SCOPED_TRACE(c.text);
        test::UiTestBed bed;
        auto host = std::make_shared<View>(Rect{0, 0, 390, 844});
        bed.window().add_subview(host);
        auto toast = Overlay::toast(bed.ui, *host, c.text);
        toast->layout_if_needed();
        const Label* label = find_view<Label>(*toast);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text);
        // Only a lower bound, so a measurer that makes glyphs wider still passes.
        EXPECT_GE(label->frame().width(), c.least_width);
    }
}

TEST(AlertTest, TheMessageShowsWholeAndScrollsBeyondTheWindowsHeight) {
    const std::string question = "检测到新版本，是否立即跳转到下载地址？\n";
    std::string long_note;
    // Sixty repeats of one sentence, far taller than the window at the message's size.
    for (int i = 0; i < 60; ++i) {
        long_note += "修复了已知问题，提升了下载速度。";
    }
    struct Case {
        const char* name;
        std::string message;
        bool scrolls;
    };
    const std::vector<Case> cases{
        {"one short line", "message", false},
        {"the update question and its note", question + "修复了已知问题，提升了下载速度", false},
        {"the update question without a note", question, false},
        {"a note taller than the window", question + long_note, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertStage s;
        std::vector<std::string> chosen;
        auto alert = std::make_shared<AlertScreen>(s.bed.ui, "更新提示", c.message);
        alert->add_action("确定", AlertActionStyle::Default, [&] { chosen.push_back("确定"); });
        alert->add_action("取消", AlertActionStyle::Cancel, [&] { chosen.push_back("取消"); });
        s.nav->present(alert, true);
        s.bed.advance(UiContext::kTransitionMs);
        s.bed.settle();

        // Each text wraps within its label, whose frame holds all of its lines.
        for (const auto& [text, font_size] :
             {std::pair{std::string("更新提示"), 17.0}, std::pair{c.message, 13.0}}) {
            // The title at 17 pt and the message at 13 pt are checked alike.
            Label* label = label_with_text(alert->view(), text);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->font_size(), font_size);
            const Size needed = measure_text(text, TextLayout{font_size, label->frame().width(), 0});
            EXPECT_GE(label->frame().height(), needed.height);
            EXPECT_LE(needed.width, label->frame().width());
        }
        Label* message = label_with_text(alert->view(), c.message);
        auto* texts = find_view<ScrollView>(alert->view());
        ASSERT_NE(texts, nullptr);
        // The message lies inside the scroll view's content, which may be taller than the scroll
        // view's frame.
        EXPECT_LE(message->frame().max_y(), texts->content_height());
        // The box and its buttons lie inside the window.
        const Rect window = s.bed.window().bounds();
        // The box is found by its class name.
        auto* box = find_view<View>(alert->view(), [](View& v) { return v.class_name() == "AlertBox"; });
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(contains(window, window_frame(*box))) << to_string(window_frame(*box));
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(contains(window_frame(*box), window_frame(*alert->action_button(i))));
        }
        // The text scrolls exactly when its content is taller than the scroll view's frame.
        EXPECT_EQ(texts->frame().height() < texts->content_height(), c.scrolls);
        if (c.scrolls) {
            // A drag up over the text shows more of it, and far enough its end.
            const Point middle = window_frame(*texts).center();
            s.bed.drag({middle, {middle.x, middle.y - 20}, {middle.x, middle.y - 120}});
            // A drag of 120 points up scrolls by about 120.
            EXPECT_NEAR(texts->content_offset(), 120, 1);
            // Twenty drags of 300 points each go far past the end, so the offset must be clamped
            // at content height minus frame height.
            for (int i = 0; i < 20; ++i) {
                s.bed.drag({middle, {middle.x, middle.y - 20}, {middle.x, middle.y - 300}});
            }
            EXPECT_EQ(texts->content_offset(), texts->content_height() - texts->frame().height());
        }
        // The buttons still work.
        s.bed.tap(window_frame(*alert->action_button(1)).center());
        s.bed.advance(UiContext::kTransitionMs);
        EXPECT_EQ(chosen, std::vector<std::string>{"取消"});
    }
}

TEST(OverlayTest, AToastShowsAboveEveryScreenAndLetsTapsThrough) {
    struct Case {
        const char* name;
        PresentationStyle style;
        bool toast_first;
    };
    // Each presentation style is tried with the toast shown both before and after presenting.
    const std::vector<Case> cases{
        {"a page presented over the toast", PresentationStyle::FullScreen, true},
        {"a toast over a presented page", PresentationStyle::FullScreen, false},
        {"an alert presented over the toast", PresentationStyle::OverFullScreen, true},
        {"a toast over an alert", PresentationStyle::OverFullScreen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertStage s;
        int page_taps = 0;
        int presented_taps = 0;
        counting_button(s.page->view(), page_taps);
        auto presented = std::make_shared<Screen>(s.bed.ui, "LoginPage");
        presented->set_presentation_style(c.style);
        counting_button(presented->view(), presented_taps);
        std::shared_ptr<Overlay> toast;
        if (c.toast_first) {
            toast = Overlay::toast(s.bed.ui, s.page->view(), "操作太频繁，请稍后再试");
        }
        s.page->present(presented, true);
        s.bed.advance(UiContext::kTransitionMs);
        if (!c.toast_first) {
            toast = Overlay::toast(s.bed.ui, s.page->view(), "操作太频繁，请稍后再试");
        }
        s.bed.settle();

        // The toast is the top of the window and shows; it still belongs to the page's view.
        EXPECT_EQ(s.bed.window().subviews().back().get(), toast.get());
        EXPECT_FALSE(toast->effectively_hidden());
        EXPECT_EQ(overlay_texts(s.page->view()), std::vector<std::string>{"操作太频繁，请稍后再试"});
        // A tap on its text reaches the page under it.
        Label* label = label_with_text(*toast, "操作太频繁，请稍后再试");
        ASSERT_NE(label, nullptr);
        // The presented screen's counting button lies under the toast's label, so the tap lands
        // there and not on the covered page.
        s.bed.tap(window_frame(*label).center());
        EXPECT_EQ(presented_taps, 1);
        EXPECT_EQ(page_taps, 0);

        // One toast time plus the hide animation leaves no overlay anywhere in the window.
        s.bed.advance(Overlay::kToastMs + Overlay::kAnimationMs);
        EXPECT_EQ(overlays_in(s.bed.window()), 0);
    }
}

TEST(OverlayTest, TapsPassAToastButNotASpinner) {
    struct Case {
        const char* name;
        std::function<void(test::UiTestBed&, View&)> show;
        int taps;
    };
    const std::vector<Case> cases{
        {"a toast", [](test::UiTestBed& bed, View& on) { Overlay::toast(bed.ui, on, "添加下载成功！"); }, 1},
        {"a spinner", [](test::UiTestBed& bed, View& on) { Overlay::show(bed.ui, on, true); }, 0},
        {"a spinner switched to text",
         [](test::UiTestBed& bed, View& on) {
             auto overlay = Overlay::show(bed.ui, on, true);
             // Switching a spinner to text makes it let taps through, as a toast does.
             overlay->set_mode(OverlayMode::Text);
             overlay->set_text("添加下载成功！");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertStage s;
        int taps = 0;
        auto button = counting_button(s.page->view(), taps);
        c.show(s.bed, s.page->view());
        s.bed.settle();
        // Taps on the middle of the overlay's box and beside it.
        s.bed.tap(window_frame(*button).center());
        s.bed.tap({40, 310});
        // Each case taps twice, so an overlay that lets taps through gives 2 and a blocking one
        // gives 0.
        EXPECT_EQ(taps, 2 * c.taps);
    }
}

// Every character takes a whole em and a line two; lines break by characters.
class EmMeasurer final : public TextMeasurer {
public:
    // Width is one font size per byte of text, so the cases here use single-byte characters.
    Size measure(const std::string& text, const TextLayout& layout) const override {
        const double width = static_cast<double>(text.size()) * layout.font_size;
        // A wrap width of 0 or less means no wrapping: one line, two font sizes high.
        if (layout.wrap_width <= 0 || width <= layout.wrap_width) {
            return {width, 2 * layout.font_size};
        }
        // Only whole characters fit on a line: at 10 pt with wrap width 20, per_line is 20, so
        // "abc" (30 wide) takes ceil(30 / 20) = 2 lines and is 40 high.
        const double per_line = std::floor(layout.wrap_width / layout.font_size) * layout.font_size;
        return {per_line, std::ceil(width / per_line) * 2 * layout.font_size};
    }
};

TEST(TextMeasureTest, LabelsToastsAndAlertsSizeTheirTextsByTheInstalledMeasurer) {
    test::UiTestBed bed;
    Label label;
    label.set_text("abc");
    label.set_font_size(10);
    // Measured before the installation, to compare with after its scope ends.
    const Size stand_in = label.size_that_fits({});
    {
        // The measurer is installed only for this block and removed when installed goes out of
        // scope.
        TextMeasurerInstallation installed(std::make_shared<EmMeasurer>());
        EXPECT_EQ(label.size_that_fits({}), (Size{30, 20}));
        label.set_number_of_lines(0);
        // With number_of_lines 0 the label wraps to the 20 point width.
        EXPECT_EQ(label.size_that_fits({20, 0}), (Size{20, 40}));

        auto host = std::make_shared<View>(Rect{0, 0, 390, 844});
        bed.window().add_subview(host);
        auto toast = Overlay::toast(bed.ui, *host, "120B");
        toast->layout_if_needed();
        // "120B" is 64 by 32, which is four characters at 16 pt under the em measurer.
        EXPECT_EQ(find_view<Label>(*toast)->frame().size, (Size{64, 32}));

        auto alert = std::make_shared<AlertScreen>(bed.ui, "T", std::string(40, 'x'));
        alert->add_action("OK", AlertActionStyle::Default);
        Label* message = label_with_text(alert->view(), std::string(40, 'x'));
        ASSERT_NE(message, nullptr);
        // 18 characters of 13 points to a line of the message's width: three lines.
        EXPECT_EQ(message->frame().height(), 3 * 26);
    }
    // Without it the stand-in measures again.
    label.set_number_of_lines(1);
    // The line limit is set back to 1 so the comparison matches the first measurement's settings.
    EXPECT_EQ(label.size_that_fits({}), stand_in);
}

TEST(TextMeasureTest, TheStandInMeasuresByEmsAndBreaksBetweenCharacters) {
    struct Case {
        const char* name;
        std::string text;
        TextLayout layout;
        Size expected;
    };
    // At 16 pt, seven Chinese characters plus four others at 0.6 em give 150.4, and one line is
    // 1.2 em, 19.2, high. "ab\ncde" at 10 pt is as wide as its three-character line (18) with two
    // lines of 12. A 50 point width holds three 16 pt characters (48), so seven take three lines,
    // or two with a limit of 2. A 16 pt character over a 10 point width still takes a line of its
    // own, 16 wide.
    const std::vector<Case> cases{
        {"Chinese take an em, other characters 0.6",
         "成功清理120B的缓存",
         {16, 0, 0},
         {(7 + 4 * 0.6) * 16, 19.2}},
        {"a line break starts a line", "ab\ncde", {10, 0, 0}, {18, 24}},
        {"lines break where the next character does not fit", "添加下载成功！", {16, 50, 0}, {48, 3 * 19.2}},
        {"at most the lines asked for", "添加下载成功！", {16, 50, 2}, {48, 2 * 19.2}},
        {"a character wider than the width takes a line of its own", "添加", {16, 10, 0}, {16, 2 * 19.2}},
    };
    const StandInTextMeasurer measurer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Size size = measurer.measure(c.text, c.layout);
        // Compared within 1e-9 because the widths come from fractional ems.
        EXPECT_NEAR(size.width, c.expected.width, 1e-9);
        EXPECT_NEAR(size.height, c.expected.height, 1e-9);
    }
    // Empty text under a default layout measures zero in both directions.
    EXPECT_EQ(measure_text("", TextLayout{}), (Size{0, 0}));
}

} // namespace
} // namespace vz
