/*
 * Tests the basic controls. Button must pick the title registered for its combined enabled,
 * selected and highlighted state. Actions are wired and removed by target, action name and event
 * mask. ActivityIndicator follows its hides-when-stopped rule. A TableView, fed by one object
 * acting as both data source and delegate, must lay rows out by a fixed height, reuse cells across
 * reloads and report taps but not drags. Each test builds its own objects; only the table test
 * needs a UiTestBed window, so that taps and drags are routed through the view tree.
 */
#include "UiTestBed.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

TEST(ControlsTest, ButtonShowsTheValuesOfItsState) {
    Button button;
    button.set_title("normal");
    button.set_title("selected", ControlStates::Selected);
    button.set_title("pressed", ControlStates::Highlighted);
    // The combined Selected|Highlighted mask gets its own title, so the case with both flags set
    // must not fall back to either single-state title.
    button.set_title("pressed selected", ControlStates::Selected | ControlStates::Highlighted);
    struct Case {
        bool enabled;
        bool selected;
        bool highlighted;
        std::string expected;
    };
    // No title was set for a disabled state, so the disabled cases expect the title of the
    // remaining flags: disabled alone shows "normal" and disabled plus selected shows "selected".
    std::vector<Case> cases{
        {true, false, false, "normal"},   {true, true, false, "selected"},
        {true, false, true, "pressed"},   {true, true, true, "pressed selected"},
        {false, false, false, "normal"}, // no disabled title: the normal one
        {false, true, false, "selected"},
    };
    // One button is shared by every case, so all three flags are set on each pass and no earlier
    // case's state leaks into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        button.set_enabled(c.enabled);
        button.set_selected(c.selected);
        button.set_highlighted(c.highlighted);
        EXPECT_EQ(button.current_title(), c.expected);
    }
}

TEST(ControlsTest, ActionsAreWiredAndRemovedByTargetActionAndEvent) {
    Button button;
    std::vector<std::string> ran;
    int first = 0;
    int second = 0;
    // The name pointer is captured by value and points at a string literal, so it outlives the
    // lambda; each action just appends its name to ran.
    auto wire = [&](const void* target, const char* name, ControlEvents events) {
        button.add_target(target, name, events, [&ran, name](Control&) { ran.push_back(name); });
    };
    wire(&first, "a", ControlEvent::TouchUpInside | ControlEvent::TouchCancel);
    wire(&first, "b", ControlEvent::TouchUpInside);
    wire(&second, "c", ControlEvent::TouchUpInside);

    // All three actions match TouchUpInside and run in the order they were added.
    button.send_actions(ControlEvent::TouchUpInside);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));

    ran.clear();
    // This removes only the TouchUpInside part of "a"; its TouchCancel registration remains, so
    // sending both events still runs "a" once, while "b" and "c" run through up-inside.
    button.remove_target(&first, "a", ControlEvent::TouchUpInside);
    button.send_actions(ControlEvent::TouchUpInside | ControlEvent::TouchCancel);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"})); // "a" still answers cancel

    ran.clear();
    // An empty action name with AllEvents removes every action registered for &first, leaving only
    // "c", which belongs to &second.
    button.remove_target(&first, "", ControlEvent::AllEvents);
    button.send_actions(ControlEvent::AllEvents);
    EXPECT_EQ(ran, (std::vector<std::string>{"c"}));
    EXPECT_EQ(button.actions_for(&second, ControlEvent::TouchUpInside), (std::vector<std::string>{"c"}));
}

TEST(ControlsTest, ActivityIndicatorHidesWhenStopped) {
    ActivityIndicator spinner(ActivityIndicatorStyle::Large);
    // A freshly built spinner is expected to start hidden.
    EXPECT_TRUE(spinner.hidden());
    spinner.start_animating();
    EXPECT_FALSE(spinner.hidden());
    spinner.stop_animating();
    EXPECT_TRUE(spinner.hidden());
    // With hides-when-stopped off, stopping leaves the visibility set by hand untouched.
    spinner.set_hides_when_stopped(false);
    spinner.set_hidden(false);
    spinner.stop_animating();
    EXPECT_FALSE(spinner.hidden());
}

// One object serves both roles: it supplies rows from names and records each selected row index in
// selected.
class Devices : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> names;
    std::vector<std::size_t> selected;
    // Counts cells built from scratch, so the test can tell reuse from creation.
    int created = 0;

    std::size_t number_of_rows(TableView&, std::size_t) override { return names.size(); }
    std::shared_ptr<TableViewCell> cell_for_row(TableView& table, IndexPath path) override {
        // Dequeue first and build a new cell with the same reuse identifier only on a miss, so
        // cells the table gives back are recycled.
        auto cell = table.dequeue_reusable_cell("SearchDevicesVC");
        if (!cell) {
            ++created;
            cell = std::make_shared<TableViewCell>("SearchDevicesVC");
        }
        // path.row indexes names directly, so the table must never ask for a row at or beyond
        // names.size().
        cell->text_label().set_text(names[path.row]);
        return cell;
    }
    void did_select_row(TableView&, IndexPath path) override { selected.push_back(path.row); }
};

TEST(ControlsTest, TableListsRowsReusesCellsAndReportsTaps) {
    test::UiTestBed bed;
    // The table is 200 pt tall with 60 pt rows, so rows 0 to 3 start at y 0, 60, 120 and 180, and
    // the fourth is only partly in view.
    auto table = std::make_shared<TableView>(Rect{0, 0, 390, 200});
    table->set_row_height(60);
    auto devices = std::make_shared<Devices>();
    devices->names = {"Living room", "Bedroom", "Kitchen", "Study"};
    table->set_data_source(devices);
    table->set_delegate(devices);
    bed.window().add_subview(table);
    table->reload_data();
    ASSERT_EQ(table->number_of_rows(0), 4u);
    EXPECT_EQ(table->cell_at({0, 1})->text_label().text(), "Bedroom");
    // Row 3 starts at 3 × 60 = 180 and spans the table's full 390 pt width.
    EXPECT_EQ(table->cell_at({0, 3})->frame(), (Rect{0, 180, 390, 60}));

    devices->names = {"Kitchen"};
    table->reload_data();
    // All four cells were built by the first load; shrinking to one row reuses them, so the count
    // stays at 4.
    EXPECT_EQ(devices->created, 4);
    EXPECT_EQ(table->number_of_rows(0), 1u);

    // Five rows make 300 pt of content in a 200 pt table, which leaves room to scroll by up to 100
    // pt.
    devices->names = {"A", "B", "C", "D", "E"};
    table->reload_data();
    struct Case {
        const char* name;
        std::function<void()> touch;
        std::vector<std::size_t> selected;
    };
    // The cases share one table and run in order. The drag moves the content up 60 pt (from y 150
    // to 90), so the third tap at y 10 lands at content y 70, inside row 1 (60 to 120), just as
    // the first tap at y 70 did before scrolling.
    std::vector<Case> cases{
        {"a tap on a row selects it",
         [&] {
             bed.tap({100, 70});
         },
         {1}},
        {"a drag scrolls and selects nothing",
         [&] {
             bed.drag({{100, 150}, {100, 120}, {100, 90}});
         },
         {}},
        {"after scrolling 60 pt a tap at the top hits the second row",
         [&] {
             bed.tap({100, 10});
         },
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the selection log is reset between cases; the scroll offset deliberately carries
        // over.
        devices->selected.clear();
        c.touch();
        EXPECT_EQ(devices->selected, c.selected);
    }
}

} // namespace
} // namespace vz
