/*
 * Runs SearchDeviceViewController on a UI test bed against a renderer search on loopback, inside a
 * network namespace the test enters itself. An SSDP responder answers the searches and a renderer
 * serves device descriptions. SetUp builds the curl client and a DLNA control point and installs
 * it as the shared one, which is where a pick must land. Each test adds renderers, presents the
 * controller in a sheet over the home screen and waits in real time until the controller holds the
 * expected devices. It then moves the loop's clock to 5 s after the search began and checks the
 * rows, the spinner, the callback and whether the sheet closed.
 */
#include "player/SearchDeviceViewController.h"

#include "UiTestBed.h"
#include "base/Log.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "upnp/FakeRenderer.h"
#include "upnp/FakeSsdpResponder.h"
#include "upnp/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// Unique service name of a renderer's AVTransport service; add_renderer replaces spaces in the
// result with dashes afterwards.
std::string usn_of(const std::string& name) {
    return "uuid:" + name + "::urn:schemas-upnp-org:service:AVTransport:1";
}

// The search screen presented as a sheet over a home screen, searching on loopback inside a
// network namespace of the test's own, with scripted renderers answering.
class SearchDeviceViewControllerTest : public testing::Test {
protected:
    // The namespace helper returns a reason only when it cannot isolate the test, and the test is
    // then skipped. The Wi-Fi interface variable is set to lo, overwriting any value. The
    // responder must be ready and the control point shared before present creates the controller.
    void SetUp() override {
        if (auto impossible = test::enter_loopback_namespace()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *impossible;
        }
        ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", "lo", 1), 0);
        responder = std::make_unique<test::FakeSsdpResponder>();
        ASSERT_TRUE(responder->ready());
        renderer = std::make_unique<test::FakeRenderer>();
        http = std::make_unique<http::CurlHttpClient>(bed.loop);
        dlna = std::make_shared<upnp::DlnaControlPoint>(bed.loop, *http);
        upnp::DlnaControlPoint::set_shared(dlna);
        bed.window().set_root_screen(home);
    }
    // The window is torn down before the shared control point is cleared, and the variable is
    // removed so it does not outlive the test.
    void TearDown() override {
        bed.window().teardown();
        upnp::DlnaControlPoint::set_shared(nullptr);
        ::unsetenv("VEREZOD_WIFI_IFACE");
    }

    // A renderer that answers every search.
    void add_renderer(const std::string& name) {
        // The description is served at a path made from the name, so "Living Room" is found at
        // /Living-Room.xml and answers with uuid:Living-Room::... as its service name.
        test::FakeRenderer::Reply reply;
        reply.body = test::FakeRenderer::description(name);
        std::string path = "/" + name + ".xml";
        std::replace(path.begin(), path.end(), ' ', '-');
        renderer->set_reply(path, reply);
        std::string usn = usn_of(name);
        std::replace(usn.begin(), usn.end(), ' ', '-');
        responder->add_answer(test::FakeSsdpResponder::answer(usn, renderer->url(path)));
    }
    void present() {
        search = std::make_shared<SearchDeviceViewController>(bed.ui);
        auto sheet = std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", search);
        sheet->set_presentation_style(PresentationStyle::Sheet);
        home->present(sheet, true);
        // The start time is read after present has shown the sheet, so end_search measures the 5 s
        // from the moment the search screen is up.
        started_ms = bed.loop.now_ms();
        bed.settle();
    }
    // Virtual time follows real time, so that the renderers' answers come within the window.
    bool stored(std::size_t count) {
        // Polls every 10 ms for up to 4 s of real time and reports whether the controller's stored
        // devices reached count.
        return bed.loop.pump_with_time_until([&] { return search->devicesArr().size() == count; }, 10,
                                             std::chrono::seconds(4));
    }
    // Moves the clock to exactly 5000 ms past the start; for example, 1200 ms after the start it
    // advances 3800 ms.
    void end_search() { bed.advance(started_ms + 5000 - bed.loop.now_ms()); }
    Strings rows() {
        // Reads every row's label; a row with no cell reads as ?, and the names are sorted because
        // rows come in no fixed order.
        Strings names;
        TableView& table = search->baseV();
        for (std::size_t row = 0; row < table.number_of_rows(0); ++row) {
            TableViewCell* cell = table.cell_at({0, row});
            names.push_back(cell ? cell->text_label().text() : "?");
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The spinner counts only while it is both in a view hierarchy and animating.
    bool spinning() { return search->activityView().superview() && search->activityView().animating(); }

    test::UiTestBed bed;
    std::unique_ptr<test::FakeSsdpResponder> responder;
    std::unique_ptr<test::FakeRenderer> renderer;
    std::unique_ptr<http::CurlHttpClient> http;
    std::shared_ptr<upnp::DlnaControlPoint> dlna;
    std::shared_ptr<Screen> home = std::make_shared<Screen>(bed.ui, "home");
    std::shared_ptr<SearchDeviceViewController> search;
    std::int64_t started_ms{0};
};

TEST_F(SearchDeviceViewControllerTest, ShowsTheRenderersTogetherOnlyWhenTheSearchEnds) {
    add_renderer("Living Room");
    add_renderer("Bedroom");
    present();
    EXPECT_EQ(search->title(), "搜索设备");
    EXPECT_EQ(search->view().background_color(), Color::white());
    EXPECT_EQ(search->baseV().row_height(), SearchDeviceViewController::kRowHeight);
    EXPECT_TRUE(search->baseV().footer_view());
    EXPECT_EQ(search->right_bar_item().get(), &search->rightButton());
    EXPECT_EQ(search->rightButton().current_title(), "重新搜索");
    EXPECT_EQ(search->left_bar_item().get(), &search->leftButton());
    EXPECT_EQ(search->leftButton().current_title(), "取消");
    EXPECT_EQ(search->activityView().center(), (Point{bed.window().bounds().width() / 2, 200}));
    EXPECT_TRUE(spinning());

    // Both renderers are stored before the search ends, yet the table stays empty and the spinner
    // keeps turning.
    ASSERT_TRUE(stored(2));
    EXPECT_TRUE(rows().empty()) << "results wait for the end of the search";
    EXPECT_TRUE(spinning());
    // Only the end of the search fills the table, with both names at once, and stops the spinner.
    end_search();
    EXPECT_EQ(rows(), (Strings{"Bedroom", "Living Room"}));
    EXPECT_EQ(search->baseV().cell_at({0, 0})->reuse_identifier(), "SearchDevicesVC");
    EXPECT_FALSE(spinning());

    // "重新搜索" empties the list at once and searches again.
    search->rightButton().send_actions(ControlEvent::TouchUpInside);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(spinning());
    EXPECT_EQ(search->activityView().center(), (Point{bed.window().bounds().width() / 2, 200}));
    // The new search begins at the tap, so the start is reset for the next wait, and the responder
    // sees a second search.
    started_ms = bed.loop.now_ms();
    ASSERT_TRUE(stored(2));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(responder->searches().size(), 2u);
}

// With no renderer, the end of the search logs and stops the spinner but leaves the sheet
// presented.
TEST_F(SearchDeviceViewControllerTest, FindingNothingOnlyLogs) {
    LogCapture log;
    present();
    end_search();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(spinning());
    EXPECT_TRUE(log.contains("dlna: no renderer found"));
    EXPECT_TRUE(home->presented_screen());
}

TEST_F(SearchDeviceViewControllerTest, APickChoosesTheRendererCallsBackOnceAndCloses) {
    struct Case {
        bool callback;
        std::size_t row;
        const char* chosen;
        bool closes;
    };
    // Row 0 with a callback picks Bedroom, calls back once and closes. Without a callback the pick
    // still chooses Living Room, but the sheet stays open. Row 2 is past the two rows, so nothing
    // is chosen and nothing closes.
    const std::vector<Case> cases{
        {true, 0, "Bedroom", true},
        {false, 1, "Living Room", false},
        {true, 2, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A new control point and responder per case drop the previous case's chosen renderer and
        // answers; the renderer's replies are set again over the old ones.
        dlna = std::make_shared<upnp::DlnaControlPoint>(bed.loop, *http);
        upnp::DlnaControlPoint::set_shared(dlna);
        responder = std::make_unique<test::FakeSsdpResponder>();
        add_renderer("Living Room");
        add_renderer("Bedroom");
        present();
        Strings calls;
        if (c.callback) {
            search->connectedDevice = [&calls](const std::string& name) {
                calls.push_back(name);
            };
        }
        ASSERT_TRUE(stored(2));
        end_search();
        // Rows come in no particular order: pick by the name shown.
        std::size_t row = c.row;
        if (c.row < 2) {
            // If row 0 shows Bedroom the rows are in case order; otherwise 0 and 1 swap, so c.row
            // still means Bedroom for 0 and Living Room for 1.
            row = search->baseV().cell_at({0, 0})->text_label().text() == "Bedroom" ? c.row : 1 - c.row;
        }
        search->did_select_row(search->baseV(), {0, row});
        bed.advance(UiContext::kTransitionMs);
        bed.settle();
        const auto chosen = dlna->control().renderer();
        EXPECT_EQ(chosen ? chosen->friendly_name : "", c.chosen);
        // The callback runs only when it is set, and only together with the close.
        EXPECT_EQ(calls, c.callback && c.closes ? Strings{c.chosen} : Strings{});
        EXPECT_EQ(home->presented_screen() == nullptr, c.closes);
        // Dismissing resets the home screen for the next case.
        home->dismiss(false);
        bed.settle();
    }
}

TEST_F(SearchDeviceViewControllerTest, ListsBelowTheBarWhereATapPicksTheRowItLandsOn) {
    add_renderer("Living Room");
    add_renderer("Bedroom");
    struct Case {
        const char* name;
        Size window;
        EdgeInsets safe_area;
        std::size_t tapped;
    };
    // The notch case taps the second row and the others the first, so both rows are tried under a
    // changed window.
    const std::vector<Case> cases{
        {"a phone", {390, 844}, {}, 0},
        {"with a notch", {390, 844}, {47, 0, 34, 0}, 1},
        {"a tablet", {820, 1180}, {24, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        present();
        Strings calls;
        search->connectedDevice = [&calls](const std::string& name) {
            calls.push_back(name);
        };
        ASSERT_TRUE(stored(2));
        end_search();
        // The window changes while the list shows.
        bed.window().set_size(c.window);
        bed.window().set_safe_area_insets(c.safe_area);
        bed.settle();
        NavigationScreen* sheet = search->navigation_screen();
        ASSERT_TRUE(sheet);
        // The bar's rectangle in window coordinates, since a null target converts to the window.
        const Rect bar = sheet->bar().convert_rect_to(sheet->bar().bounds(), nullptr);
        ASSERT_EQ(search->baseV().number_of_rows(0), 2u);
        for (std::size_t row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            TableViewCell& cell = *search->baseV().cell_at({0, row});
            const Rect drawn = cell.convert_rect_to(cell.bounds(), nullptr);
            // Each row must start at or below the bar's bottom edge, end inside the window's
            // height and span the window's full width.
            EXPECT_GE(drawn.y(), bar.max_y()) << to_string(drawn) << " under the bar " << to_string(bar);
            EXPECT_LE(drawn.max_y(), c.window.height);
            EXPECT_EQ(drawn.width(), c.window.width);
        }
        // A tap in the middle of a row picks the renderer that the row shows.
        TableViewCell& cell = *search->baseV().cell_at({0, c.tapped});
        const std::string shown = cell.text_label().text();
        // The tap goes through the window's hit testing at the row's centre, so it checks that the
        // drawn row is the one that takes the touch.
        bed.tap(cell.convert_rect_to(cell.bounds(), nullptr).center());
        bed.advance(UiContext::kTransitionMs);
        bed.settle();
        EXPECT_EQ(calls, Strings{shown});
        EXPECT_FALSE(home->presented_screen());
        home->dismiss(false);
        bed.settle();
    }
}

TEST_F(SearchDeviceViewControllerTest, ADescriptionThatCannotBeReadShowsWhatWasFoundSoFar) {
    add_renderer("Living Room");
    present();
    // One renderer is stored but, as in a normal search, not yet shown.
    ASSERT_TRUE(stored(1));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(spinning());
    // A second renderer whose description is gone: the list shows the first at once.
    responder->announce(test::FakeSsdpResponder::notify("urn:schemas-upnp-org:service:AVTransport:1",
                                                        "ssdp:alive", usn_of("gone"),
                                                        renderer->url("/gone.xml")));
    // No reply is set for /gone.xml, so the announced renderer's description cannot be read; the
    // wait polls real time until the spinner stops.
    ASSERT_TRUE(bed.loop.pump_with_time_until([&] { return !spinning(); }, 10, std::chrono::seconds(4)));
    EXPECT_LT(bed.loop.now_ms() - started_ms, 5000) << "before the search's own end";
    EXPECT_EQ(rows(), Strings{"Living Room"});
    // The search goes on: what it finds now waits for its end.
    add_renderer("Bedroom");
    // Bedroom now has a description and is announced, so it is stored, yet the rows stay as they
    // were until end_search.
    responder->announce(test::FakeSsdpResponder::notify("urn:schemas-upnp-org:service:AVTransport:1",
                                                        "ssdp:alive", usn_of("Bedroom"),
                                                        renderer->url("/Bedroom.xml")));
    ASSERT_TRUE(stored(2));
    EXPECT_EQ(rows(), Strings{"Living Room"});
    end_search();
    EXPECT_EQ(rows(), (Strings{"Bedroom", "Living Room"}));
    EXPECT_FALSE(spinning());
}

// Cancels one second into the search, frees the controller, and checks that the search, which the
// control point finishes on its own, reaches no callback, chooses no renderer and logs nothing of
// an empty result.
TEST_F(SearchDeviceViewControllerTest, CancelMidSearchClosesAndItsResultsReachNoOne) {
    add_renderer("Living Room");
    LogCapture log;
    present();
    bool called = false;
    search->connectedDevice = [&called](const std::string&) {
        called = true;
    };
    std::weak_ptr<SearchDeviceViewController> weak = search;
    bed.advance(1000);
    search->leftButton().send_actions(ControlEvent::TouchUpInside);
    // Dropping the test's reference leaves the weak pointer as the only watcher, so its expiry
    // shows that nothing else keeps the controller alive.
    search.reset();
    bed.advance(UiContext::kTransitionMs);
    bed.settle();
    EXPECT_FALSE(home->presented_screen());
    EXPECT_TRUE(weak.expired());
    // The search runs to its end inside the control point.
    bed.loop.pump_with_time_until([] { return false; }, 10, std::chrono::milliseconds(300));
    bed.advance(5000);
    EXPECT_FALSE(called);
    EXPECT_FALSE(dlna->control().renderer());
    EXPECT_FALSE(log.contains("dlna: no renderer found"));
}

} // namespace
} // namespace vz
