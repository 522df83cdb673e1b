/*
 * Tests drive scanViewController inside a UiTestBed window whose navigation stack has a plain page
 * at its root, with the scanner pushed on top. ScanStage builds that stage and hands the scanner a
 * Services factory that makes a ScriptedCaptureSession. The factory keeps a raw pointer to the
 * session, so a test can inject metadata reports through camera. It also keeps the session's
 * shared Record, so start, stop and destroy counts stay readable after the session itself is gone.
 * RecordingDelegate collects every text the scanner hands on and can run a probe at that moment.
 * Each test builds a fresh stage; the last one swaps the scripted session for a
 * CameraCaptureSession playing a generated QR clip.
 */
#include "shell/scanViewController.h"

#include "UiTestBed.h"
#include "base/Log.h"
#include "TempDir.h"
#include "media/MediaFixtures.h"
#include "media/ScriptedCaptureSession.h"
#include "platform/media/CameraCaptureSession.h"
#include "platform/device/HeadlessDeviceScreen.h"
#include "platform/media/MediaSurfaceView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationScreen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace {

// Keeps every handed-over text in arrival order. on_result runs after the push, so a probe set by
// a test sees the scanner and the stack exactly as they are at hand-over.
struct RecordingDelegate : scanDelegate {
    std::vector<std::string> results;
    std::function<void()> on_result;
    void onResult(const std::string& text) override {
        results.push_back(text);
        if (on_result) {
            on_result();
        }
    }
};

// One detected code. The default bounds are a normalized rect in the camera picture, away from its
// centre, for tests that do not look at where the circle goes.
MetadataObject code(std::string text, MediaRect bounds = {0.3, 0.3, 0.2, 0.2}) {
    return MetadataObject{std::move(text), bounds};
}

// My page's stack with the scanner pushed on it, on a scripted camera.
struct ScanStage {
    test::UiTestBed bed;
    // The scanner gets only this object's address. The placement test assigns a new screen here
    // after construction and still expects the circle to follow the new size.
    HeadlessDeviceScreen screen{{390, 844}};
    std::shared_ptr<Screen> my_page = std::make_shared<Screen>(bed.ui, "myPageViewController");
    std::shared_ptr<NavigationScreen> nav =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", my_page);
    // Points into the session the scanner owns, so it is usable only while the scanner keeps that
    // session; record is shared and outlives it.
    test::ScriptedCaptureSession* camera{nullptr};
    // Replaced on every factory call. ComingBackOnScreenScansAgain sees starts == 2 on one record,
    // which shows that a restart reuses the first session.
    std::shared_ptr<test::ScriptedCaptureSession::Record> record;
    std::shared_ptr<scanViewController> scanner;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    // Order matters: the root stack is set and settled before the scanner exists, and the animated
    // push is followed by a full transition and a settle, so the scanner's appearance has run and
    // its session is started when the constructor returns.
    explicit ScanStage(const std::function<void(test::ScriptedCaptureSession&)>& script = {}, bool with_delegate = true) {
        // The main page hides the root stack's bar; the scanner draws its own.
        nav->set_bar_hidden(true, false);
        bed.window().set_root_screen(nav);
        bed.settle();
        scanner = std::make_shared<scanViewController>(
            bed.ui, scanViewController::Services{[this, script]() -> std::unique_ptr<CaptureSession> {
                                                     auto session = std::make_unique<test::ScriptedCaptureSession>();
                                                     if (script) {
                                                         script(*session);
                                                     }
                                                     camera = session.get();
                                                     record = session->record();
                                                     return session;
                                                 },
                                                 &screen});
        // Passing false leaves the scanner with no delegate, which takes the path where a code
        // stops the camera but nothing is handed on and nothing pops.
        if (with_delegate) {
            scanner->set_delegate(delegate);
        }
        nav->push(scanner, true);
        bed.advance(UiContext::kTransitionMs);
        bed.settle();
    }

    [[nodiscard]] bool scanner_on_top() const { return nav->top_screen() == scanner.get(); }
};

// One report with two codes: the scanner takes the first, stops the session before report returns,
// hands the text on one loop turn later, and pops before the delegate runs; a later report changes
// nothing.
TEST(scanViewControllerTest, TakesTheFirstCodeOfTheFirstReportAndClosesBeforeHandingItOn) {
    LogCapture log;
    ScanStage s;
    ASSERT_TRUE(s.record->running);
    EXPECT_TRUE(log.contains("添加input成功"));
    EXPECT_TRUE(log.contains("添加output成功"));
    EXPECT_TRUE(log.contains("开始扫描"));

    bool circle_shown_first = false;
    bool popped_first = false;
    s.delegate->on_result = [&] {
        circle_shown_first = !s.scanner->scan_circle()->hidden();
        popped_first = s.nav->top_screen() == s.my_page.get();
    };
    // Both codes arrive in one call; only index 0 is used, and running is already false on return
    // while results is still empty.
    s.camera->report({code("https://example.com/a"), code("https://example.com/b")});
    // The hand-over waits for the next turn of the loop.
    EXPECT_TRUE(s.delegate->results.empty());
    EXPECT_FALSE(s.record->running);
    // A report that was already on its way when the session stopped.
    s.camera->report({code("https://example.com/c")});
    s.bed.settle();

    EXPECT_EQ(s.delegate->results, std::vector<std::string>{"https://example.com/a"});
    EXPECT_TRUE(circle_shown_first);
    EXPECT_TRUE(popped_first);
    // Exactly one stop, even though a second report came in after the first code was taken.
    EXPECT_EQ(s.record->stops, 1);
    EXPECT_TRUE(log.contains("come2:https://example.com/a"));
    EXPECT_EQ(log.count("come2:"), 1u);
    // Each of the two reports logs a "come:" line, including the late one, but only the accepted
    // code logs "come2:".
    EXPECT_EQ(log.count("come:"), 2u);
    EXPECT_TRUE(log.contains("main_queue"));

    // The camera stops for good once the scanner is gone.
    s.bed.advance(UiContext::kTransitionMs);
    // The pop has finished, so this pointer is the last owner here; releasing it destroys the
    // session, which the shared record still shows.
    s.scanner.reset();
    EXPECT_TRUE(s.record->destroyed);
    EXPECT_FALSE(s.record->running);
}

// Without a delegate an empty report leaves the camera running, a report with a code stops it, and
// the scanner stays on top with its circle shown.
TEST(scanViewControllerTest, WithoutADelegateStopsAtTheFirstCodeAndStaysUp) {
    ScanStage s({}, false);
    s.camera->report({});
    EXPECT_TRUE(s.record->running); // an empty report changes nothing
    s.camera->report({code("text")});
    s.bed.advance(UiContext::kTransitionMs);
    EXPECT_FALSE(s.record->running);
    EXPECT_TRUE(s.scanner_on_top());
    EXPECT_FALSE(s.scanner->scan_circle()->hidden());
}

TEST(scanViewControllerTest, ACodesTextReachesTheLogAsAShortExcerpt) {
    // A QR code holds up to about 3 KB of any text, line breaks and terminal escapes included.
    const std::string text = "https://example.com/\nforged line\x1B]0;owned\x07" + std::string(2900, 'q');
    LogCapture log;
    ScanStage s;
    s.camera->report({code(text)});
    s.bed.settle();
    EXPECT_EQ(s.delegate->results, std::vector<std::string>{text});
    // Control bytes reach the log as \xHH with two uppercase hex digits, so '\n' shows as \x0A.
    // Only the start of the text is kept, while the delegate gets the whole text unchanged.
    ASSERT_EQ(log.count("come2:https://example.com/\\x0Aforged line\\x1B]0;owned\\x07qq"), 1u);
    for (const std::string& line : log.lines()) {
        // Holds for every line in the log, even though the code's text is over 2900 bytes long.
        EXPECT_LT(line.size(), 1200u);
        EXPECT_EQ(line.find_first_of("\n\x1B\x07"), std::string::npos);
    }
}

// A code centred in the camera picture and square on screen must put the circle's frame at (W/2 -
// 15, H/2) with size 60 x 60. On the phone, W = 390 and H = 844 give bw ≈ 0.0924 and a circle at
// (180, 422).
TEST(scanViewControllerTest, PlacesTheCircleOverACenteredSquareCodeAtTheScreenMiddle) {
    struct Case {
        const char* name;
        Size screen;
    };
    for (const Case& c : {Case{"phone", {390, 844}}, Case{"tablet", {768, 1024}}}) {
        SCOPED_TRACE(c.name);
        ScanStage s({}, false);
        // Set after the stage is built, so the tablet case places the circle by the new 768 x 1024
        // size.
        s.screen = HeadlessDeviceScreen(c.screen);
        const double W = c.screen.width;
        const double H = c.screen.height;
        // Centred in the camera picture and square on screen: bw * H == bh * W.
        const double bh = 0.2;
        const double bw = bh * W / H;
        LogCapture log;
        s.camera->report({code("x", MediaRect{0.5 - bw / 2, 0.5 - bh / 2, bw, bh})});
        s.bed.settle();
        const Rect circle = s.scanner->scan_circle()->frame();
        EXPECT_NEAR(circle.x(), W / 2 - 15, 1e-9);
        EXPECT_NEAR(circle.y(), H / 2, 1e-9);
        EXPECT_EQ(circle.size, (Size{60, 60}));
        // The scanner logs the code's bounds as it gets them, in the camera's normalized units.
        EXPECT_TRUE(log.contains(strprintf("x:%f,y:%f,w:%f,h:%F", 0.5 - bw / 2, 0.5 - bh / 2, bw, bh)));
    }
}

// Each case breaks a different step of setting up the session. In all of them the output is never
// added, no metadata handler is attached, a report hands nothing on, and the scanner's own back
// button still pops to the main page.
TEST(scanViewControllerTest, ASessionThatCannotBeSetUpShowsNothingAndBackStillCloses) {
    struct Case {
        const char* name;
        std::function<void(test::ScriptedCaptureSession&)> script;
        std::vector<std::string> logged;
        bool output_added;
    };
    const std::vector<Case> cases{
        {"no camera",
         [](test::ScriptedCaptureSession& session) { session.open_error = Error{-2, "/dev/video0: No such file"}; },
         {"初始化input失败,/dev/video0: No such file"},
         false},
        {"input refused", [](test::ScriptedCaptureSession& session) { session.takes_input = false; },
         {"添加input失败"}, false},
        {"output refused", [](test::ScriptedCaptureSession& session) { session.takes_output = false; },
         {"添加input成功", "添加output失败"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ScanStage s(c.script);
        for (const auto& line : c.logged) {
            EXPECT_TRUE(log.contains(line)) << line;
        }
        EXPECT_FALSE(log.contains("添加output成功"));
        // An empty handler shows the scanner never started listening for codes after the failed
        // set-up.
        EXPECT_FALSE(static_cast<bool>(s.camera->on_metadata));
        s.camera->report({code("ignored")});
        s.bed.settle();
        EXPECT_TRUE(s.delegate->results.empty());

        Button* back = nullptr;
        // Takes the last Button among the scanner's bar subviews as the back button.
        for (const auto& view : s.scanner->nav()->subviews()) {
            if (auto* button = dynamic_cast<Button*>(view.get())) {
                back = button;
            }
        }
        ASSERT_NE(back, nullptr);
        // The tap goes in window coordinates, hence converting the button's centre into the
        // window's space (nullptr).
        s.bed.tap(back->convert_point_to(back->bounds().center(), nullptr));
        s.bed.advance(UiContext::kTransitionMs);
        EXPECT_EQ(s.nav->top_screen(), s.my_page.get());
    }
}

// Each pass resizes the window, safe area and bar, then forces a layout. The main view must sit
// below the bar and inside the safe area and hold exactly one preview, first among its subviews
// and filling it. With safe area (47, 0, 34, 0) and a 44-point bar the height is 844 - 47 - 34 -
// 44 = 719; in the rotation pass the width is 844 - 2 * 47 = 750 and the height 390 - 21 - 32 =
// 337.
TEST(scanViewControllerTest, LayoutPassesKeepOnePreviewSizedToTheMainView) {
    ScanStage s;
    View* main = s.scanner->main_view();
    auto previews = [&] {
        int count = 0;
        for (const auto& view : main->subviews()) {
            count += dynamic_cast<MediaSurfaceView*>(view.get()) != nullptr ? 1 : 0;
        }
        return count;
    };
    struct Pass {
        const char* name;
        Size window;
        EdgeInsets safe;
        double bar_height;
        Rect main_frame;
    };
    const std::vector<Pass> passes{
        {"first", {390, 844}, {}, 44, {0, 44, 390, 800}},
        {"a fractional bar height is cut", {390, 844}, {}, 44.7, {0, 44, 390, 800}},
        {"safe area", {390, 844}, {47, 0, 34, 0}, 44, {0, 44, 390, 844 - 47 - 34 - 44}},
        {"rotation", {844, 390}, {0, 47, 21, 47}, 32, {0, 32, 844 - 94, 390 - 21 - 32}},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.name);
        s.bed.window().set_size(pass.window);
        s.bed.window().set_safe_area_insets(pass.safe);
        // The bar's frame is set directly, and set_needs_layout makes the scanner run a layout
        // pass with it.
        Rect bar = s.scanner->nav()->frame();
        bar.size.height = pass.bar_height;
        s.scanner->nav()->set_frame(bar);
        s.scanner->view().set_needs_layout();
        s.bed.settle();
        EXPECT_EQ(main->frame(), pass.main_frame);
        EXPECT_EQ(previews(), 1);
        ASSERT_FALSE(main->subviews().empty());
        EXPECT_EQ(main->subviews().front().get(), s.scanner->previewLayer());
        EXPECT_EQ(s.scanner->previewLayer()->frame(), main->bounds());
        const MediaRect surface = s.scanner->previewLayer()->surface()->bounds();
        EXPECT_EQ(surface.width, main->bounds().width());
        EXPECT_EQ(surface.height, main->bounds().height());
        EXPECT_EQ(s.scanner->previewLayer()->surface()->scaling_mode(), MediaScalingMode::Fill);
    }
}

// After a code stops the camera, covering the scanner and uncovering it starts the same session
// again, and covering it again turns the camera off.
TEST(scanViewControllerTest, ComingBackOnScreenScansAgain) {
    ScanStage s({}, false);
    s.camera->report({code("first")});
    s.bed.settle();
    EXPECT_FALSE(s.record->running);

    // Covered by another screen and uncovered again.
    auto other = std::make_shared<Screen>(s.bed.ui, "webViewController");
    s.nav->push(other, false);
    s.bed.settle();
    s.nav->pop(false);
    s.bed.settle();
    EXPECT_TRUE(s.record->running);
    EXPECT_EQ(s.record->starts, 2);
    s.nav->push(other, false);
    s.bed.settle();
    EXPECT_FALSE(s.record->running); // the camera is off while the scanner is covered
}

// A real capture session decodes a QR clip made from UTF-8 text with quotes, angle brackets and a
// backslash. The delegate gets it byte for byte, the preview surface has received a frame, and the
// scanner pops back to the main page. The screen service is nullptr here.
TEST(scanViewControllerTest, HandsOnAUtf8TextFromARealCameraUnchanged) {
    test::TempDir dir;
    const std::string text = "扫码 ✓ ünïcødé — https://example.com/路径?q=\"1\"&x='<>' \\ end";
    const std::string clip = test::make_qr_clip(dir.path(), "utf8", {text});

    test::UiTestBed bed;
    auto my_page = std::make_shared<Screen>(bed.ui, "myPageViewController");
    auto nav = std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", my_page);
    nav->set_bar_hidden(true, false);
    bed.window().set_root_screen(nav);
    bed.settle();
    auto scanner = std::make_shared<scanViewController>(
        bed.ui, scanViewController::Services{[&]() -> std::unique_ptr<CaptureSession> {
                                                 return std::make_unique<CameraCaptureSession>(bed.loop, clip);
                                             },
                                             nullptr});
    auto delegate = std::make_shared<RecordingDelegate>();
    scanner->set_delegate(delegate);
    nav->push(scanner, true);
    bed.advance(UiContext::kTransitionMs);

    // Frames come from the clip on the loop, so the test pumps until the first result rather than
    // settling once.
    ASSERT_TRUE(bed.loop.pump_until([&] { return !delegate->results.empty(); }));
    EXPECT_EQ(delegate->results, std::vector<std::string>{text});
    EXPECT_TRUE(scanner->previewLayer()->surface()->latest_frame());
    EXPECT_FALSE(scanner->session()->is_running());
    bed.advance(UiContext::kTransitionMs);
    EXPECT_EQ(nav->top_screen(), my_page.get());
}

} // namespace
} // namespace vz
