/*
 * Checks that the desktop host draws a view tree into a real GTK window and turns real X input
 * into the app's touches, scrolls and back actions. The fixture builds one screen with a label, a
 * button, two image views, a slider, a hidden box, a clipping parent and a half-transparent box at
 * fixed frames, presents it, and waits until the first frame shows the button's red. Tests then
 * read pixels off the canvas with ScreenImage, send input with xdotool addressed to the canvas's X
 * window, and pump the GLib loop until a condition holds or the pump gives up. Helpers build PNG
 * images through GDK, one-colour decoded frames through libav, table rows on demand and a web view
 * delegate that counts finished loads.
 */
#include "desktop/DesktopTestKit.h"
#include "desktop/TextFit.h"
#include "web/GLibPump.h"
#include "TempDir.h"
#include "base/GLibLoop.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaRenderView.h"
#include "platform/media/MediaSurfaceView.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/Button.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkProcessPool.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz {
namespace {

using test::Pixel;
using test::ScreenImage;

constexpr Pixel kWhite{255, 255, 255};
constexpr Pixel kRed{255, 0, 0};
constexpr Pixel kGreen{0, 255, 0};
constexpr Pixel kBlue{0, 0, 255};
constexpr Pixel kYellow{255, 255, 0};

// A square PNG, made the way any image file would be, with a colour per pixel.
Image png(int size, const std::function<Pixel(int x, int y)>& colour) {
    // Pixels go row by row, four bytes each (red, green, blue, alpha at 255), so a 4-point image
    // is 4 × 4 × 4 = 64 bytes.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Pixel c = colour(x, y);
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                                         static_cast<std::uint8_t>(c.blue), 255});
        }
    }
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    // Each row is size × 4 bytes because the pixels are packed with no padding; a 30-point image
    // has 120-byte rows.
    GdkTexture* texture =
        gdk_memory_texture_new(size, size, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(size) * 4);
    // The memory texture keeps its own reference to the bytes, so this reference can be dropped
    // right away.
    g_bytes_unref(bytes);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &length));
    // The std::string copies the PNG data, so the GBytes can be released right after the image is
    // made.
    auto image = Image::from_bytes(std::string(data, length), "test");
    g_bytes_unref(png);
    return *image;
}

std::shared_ptr<View> box(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->set_background_color(color);
    return view;
}

// A decoded picture of one colour, as the engine hands it over.
std::shared_ptr<MediaFrame> solid_frame(int width, int height, std::uint8_t red, std::uint8_t green,
                                        std::uint8_t blue) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = width;
    frame->height = height;
    // Alignment 0 lets libav choose it, so a row may be longer than width × 4; the loop below
    // steps rows by linesize[0], not by width.
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = frame->data[0] + y * frame->linesize[0] + x * 4;
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
            pixel[3] = 255;
        }
    }
    auto decoded = MediaFrame::from_decoded(frame, 0);
    av_frame_free(&frame);
    return decoded;
}

// Rows of text, as many as asked.
struct Rows final : TableViewDataSource {
    // Set before reload_data; every section reports this same count.
    std::size_t count{0};
    std::size_t number_of_rows(TableView&, std::size_t) override { return count; }
    std::shared_ptr<TableViewCell> cell_for_row(TableView&, IndexPath path) override {
        auto cell = std::make_shared<TableViewCell>("row");
        cell->text_label().set_text("Row " + std::to_string(path.row));
        return cell;
    }
};

// Allows every navigation and notes the finished ones.
struct LoadWatcher final : web::WebViewDelegate {
    // Tests wait for this to pass zero before reading pixels, so they never sample a page that is
    // still loading.
    int finished{0};
    void did_finish_navigation() override { ++finished; }
};

// The labels in the tree that have text.
void collect_labels(View& view, std::vector<Label*>& labels) {
    // Only labels with text are kept, found depth first with each parent before its children.
    if (auto* label = dynamic_cast<Label*>(&view); label && !label->text().empty()) {
        labels.push_back(label);
    }
    for (const auto& child : view.subviews()) {
        collect_labels(*child, labels);
    }
}

// A screen with one of each kind of view at known places, in a shown window.
class DesktopHostTest : public ::testing::Test {
protected:
    // Runs once for the suite; without a display every GTK call in the tests would fail.
    static void SetUpTestSuite() { ASSERT_TRUE(DesktopHost::open_display()); }

    void SetUp() override {
        screen = std::make_shared<Screen>(ui, "Fixture");
        View& root = screen->view();
        root.set_background_color(Color::white());

        label = std::make_shared<Label>(Rect{20, 100, 200, 30});
        label->set_text("Verezod");
        label->set_font_size(20);
        root.add_subview(label);

        button = std::make_shared<Button>(ButtonType::Custom, Rect{20, 160, 150, 44});
        button->set_background_color(Color{1, 0, 0, 1});
        button->set_title("Go");
        // Each touch-up inside the button adds one tap, which the click and drag test counts.
        button->add_target(this, "tap", ControlEvent::TouchUpInside, [this](Control&) { ++taps; });
        root.add_subview(button);

        // A 4-point green PNG scaled up into a 40 × 40 frame, so the sample at 270,180 lands in
        // its middle.
        root.add_subview(
            std::make_shared<ImageView>(Rect{250, 160, 40, 40}, png(4, [](int, int) { return kGreen; })));

        // A 30-point image with 10-point red caps around a green middle, resized to 200×60.
        const Image framed =
            png(30, [](int x, int y) { return x < 10 || x >= 20 || y < 10 || y >= 20 ? kRed : kGreen; });
        // In window coordinates the left cap spans x 20–30, the stretched middle 30–210 and the
        // right cap 210–220; the top cap spans y 350–360 and the bottom one 400–410, which is why
        // 27,380 is red, 45,380 green and 120,405 red.
        root.add_subview(std::make_shared<ImageView>(
            Rect{20, 350, 200, 60}, framed.resizable({10, 10, 10, 10}, ResizingMode::Stretch)));

        slider = std::make_shared<Slider>(Rect{20, 240, 300, 40});
        // At 0.5 the thumb sits halfway along the 300-point track, at x 20 + 150 = 170, where the
        // drawing test expects the white thumb.
        slider->set_value(0.5f);
        slider->set_tint_color(Color{0, 0, 1, 1});
        slider->add_target(this, "slide", ControlEvent::ValueChanged, [this](Control&) { ++slides; });
        root.add_subview(slider);

        // Magenta but hidden, so the test expects plain white at 270,120.
        auto hidden = box({250, 100, 40, 40}, Color{1, 0, 1, 1});
        hidden->set_hidden(true);
        root.add_subview(hidden);

        auto clipping = std::make_shared<View>(Rect{20, 300, 100, 40});
        clipping->set_clips_to_bounds(true);
        // The child starts 50 points into its 100-point parent, so only window x 70–120 shows
        // yellow: 100 is yellow and 150 is white.
        clipping->add_subview(box({50, 0, 200, 40}, Color{1, 1, 0, 1}));
        root.add_subview(clipping);

        auto faint = box({250, 300, 40, 40}, Color::black());
        // Black at half alpha over white gives about 128 grey.
        faint->set_alpha(0.5);
        root.add_subview(faint);

        ui.window().set_root_screen(screen);
        host.present();
        // Waiting for a mapped canvas at the context's 390-point width and a red button pixel
        // makes sure a whole frame has been drawn before any test samples it.
        ASSERT_TRUE(test::pump_glib_until(loop, [this] {
            return gtk_widget_get_mapped(host.canvas()) && gtk_widget_get_width(host.canvas()) == 390 &&
                   ScreenImage::of(host.canvas()).at(30, 170).near(kRed);
        }));
    }

    void TearDown() override { ui.window().teardown(); }

    // Runs xdotool relative to the window, then the loop until the condition holds.
    bool input(std::vector<std::string> arguments, const std::function<bool()>& condition) {
        // The "WINDOW" placeholders become the canvas's X window id, so every position is relative
        // to the canvas.
        const std::string window = std::to_string(test::x_window_of(host.canvas()));
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == "WINDOW") {
                arguments[i] = window;
            }
        }
        // If xdotool fails, the loop is not pumped and false comes back at once.
        return test::xdotool(arguments) && test::pump_glib_until(loop, condition);
    }

    // Runs xdotool, then the loop for a while: for input that must change nothing.
    void input_then_wait(std::vector<std::string> arguments) {
        // The condition only turns true once 300 ms have passed, so this simply runs the loop that
        // long; the expectation checks only that xdotool ran.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        EXPECT_TRUE(input(std::move(arguments), [&] { return std::chrono::steady_clock::now() > until; }));
    }

    // Members are built in declaration order, so the loop exists before the context that uses it
    // and the context before the host.
    GLibLoop loop;
    UiContext ui{loop, Size{390, 844}};
    DesktopHost host{ui, nullptr};
    std::shared_ptr<Screen> screen;
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<Slider> slider;
    int taps{0};
    int slides{0};
};

TEST_F(DesktopHostTest, DrawsEachKindOfViewWhereTheTreePutsIt) {
    const ScreenImage image = ScreenImage::of(host.canvas());
    struct Case {
        const char* what;
        int x;
        int y;
        Pixel expected;
    };
    const std::vector<Case> cases = {
        {"background", 300, 50, kWhite},
        {"button", 30, 170, kRed},
        {"image", 270, 180, kGreen},
        {"slider track left of the thumb", 70, 260, kBlue},
        {"slider track right of the thumb", 290, 260, Pixel{222, 222, 227}},
        {"slider thumb", 170, 260, kWhite},
        {"hidden view", 270, 120, kWhite},
        {"child inside its clipping parent", 100, 320, kYellow},
        {"child outside its clipping parent", 150, 320, kWhite},
        {"half transparent black", 270, 320, Pixel{128, 128, 128}},
        {"resizable image's corner", 24, 354, kRed},
        {"resizable image's left cap keeps its width", 27, 380, kRed},
        {"resizable image's middle", 45, 380, kGreen},
        {"resizable image's far middle", 200, 380, kGreen},
        {"resizable image's bottom cap", 120, 405, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Pixel seen = image.at(c.x, c.y);
        EXPECT_TRUE(seen.near(c.expected)) << seen.red << "," << seen.green << "," << seen.blue;
    }
    // The label's ink lies inside its frame, and nothing spills below it.
    EXPECT_GT(image.count_unlike({20, 100, 200, 30}, kWhite), 30);
    // The label's frame ends at y 130, so the 20-point band below it must hold no ink.
    EXPECT_EQ(image.count_unlike({20, 131, 200, 20}, kWhite), 0);
    // The button's title shows on the button.
    EXPECT_GT(image.count_unlike({20, 160, 150, 44}, kRed), 10);
}

TEST_F(DesktopHostTest, DrawsAnAlertOverTheContent) {
    auto alert = std::make_shared<AlertScreen>(ui, "Title", "Message");
    alert->add_action("OK", AlertActionStyle::Default);
    screen->present(alert, false);
    // The next frame shows it.
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        // Both pixels are 60% of their colour: 255 × 0.6 = 153, so white turns to 153 grey and red
        // to 153,0,0 under the dimming layer.
        return ScreenImage::of(host.canvas()).at(300, 50).near(Pixel{153, 153, 153});
    }));

    const ScreenImage image = ScreenImage::of(host.canvas());
    // The dimming layer darkens what lies under it, the box is white on top of everything.
    EXPECT_TRUE(image.at(300, 50).near(Pixel{153, 153, 153}));
    EXPECT_TRUE(image.at(30, 170).near(Pixel{153, 0, 0}));
    EXPECT_TRUE(image.at(140, 400).near(kWhite));
    EXPECT_GT(image.count_unlike({151, 380, 88, 30}, kWhite), 10); // the title
}

TEST_F(DesktopHostTest, ToastsAndAlertsHoldTheirWholeTextsAtTheFontsSize) {
    // Latin letters and digits among Chinese ones are what a guess by ems got wrong.
    for (const char* text : {"成功清理120B的缓存", "成功清理1.25GB的缓存", "请先安装手机QQ！",
                             "添加下载成功！", "操作太频繁，请稍后再试"}) {
        SCOPED_TRACE(text);
        auto toast = Overlay::toast(ui, screen->view(), text);
        // Without this the toast could hide itself while the pump still waits for its layout.
        toast->hide_after(60000, false); // it stays while the test looks
        std::vector<Label*> labels;
        ASSERT_TRUE(test::pump_glib_until(loop, [&] {
            labels.clear();
            collect_labels(*toast, labels);
            // Layout must be done and the single label given a width before its fit can be
            // measured.
            return !toast->needs_layout() && labels.size() == 1 && labels.front()->frame().width() > 0;
        }));
        EXPECT_TRUE(test::text_fits_frame(host.canvas(), *labels.front()));
        // Hidden at once so the next text's toast is the only one on screen.
        toast->hide(false);
    }

    // The update offer, with the service's note under the question.
    const std::string message = "检测到新版本，是否立即跳转到下载地址？\n修复了已知问题，提升了下载速度";
    auto alert = std::make_shared<AlertScreen>(ui, "更新提示", message);
    alert->add_action("确定", AlertActionStyle::Default);
    alert->add_action("取消", AlertActionStyle::Cancel);
    screen->present(alert, false);
    std::vector<Label*> labels;
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        labels.clear();
        collect_labels(alert->view(), labels);
        // Two labels: the title and the message.
        return !alert->view().needs_layout() && labels.size() == 2;
    }));
    for (Label* label : labels) {
        SCOPED_TRACE(label->text());
        EXPECT_TRUE(test::text_fits_frame(host.canvas(), *label));
        // Inside the alert's box, above its buttons.
        const Rect shown = label->convert_rect_to(Rect{{0, 0}, label->frame().size}, nullptr);
        const Rect first_button = alert->action_button(0)->convert_rect_to(
            Rect{{0, 0}, alert->action_button(0)->frame().size}, nullptr);
        EXPECT_LE(shown.max_y(), first_button.y());
        EXPECT_GE(shown.x(), first_button.x());
        EXPECT_LE(shown.max_x(), first_button.max_x());
    }
}

TEST_F(DesktopHostTest, ShowsThePlayersLatestPictureFittedIntoItsView) {
    // A plain place for a picture, and the view the camera's preview comes in.
    using MakeView = std::function<std::shared_ptr<View>(std::shared_ptr<MediaRenderView>, Rect)>;
    const std::vector<std::pair<const char*, MakeView>> kinds = {
        {"embedded view",
         [](auto surface, Rect frame) {
             return std::make_shared<EmbeddedView>(surface, frame);
         }},
        {"media surface view",
         [](auto surface, Rect frame) {
             return std::make_shared<MediaSurfaceView>(surface, frame);
         }},
    };
    for (const auto& [kind, make_view] : kinds) {
        SCOPED_TRACE(kind);
        auto render_view = std::make_shared<MediaRenderView>();
        auto view = make_view(render_view, Rect{0, 400, 200, 200});
        screen->view().add_subview(view);
        // A wide picture: letterboxed into the square view. The host looks for new pictures on
        // each frame of its own, so the engine's notice is not needed here.
        (void)render_view->present(solid_frame(16, 8, 0, 255, 0));
        ASSERT_TRUE(test::pump_glib_until(
            loop, [&] { return ScreenImage::of(host.canvas()).at(100, 500).near(kGreen); }));
        EXPECT_TRUE(ScreenImage::of(host.canvas()).at(100, 420).near(kWhite));
        // The render view takes the width of the view it is placed in.
        EXPECT_EQ(render_view->bounds().width, 200);

        // The next frame replaces it.
        (void)render_view->present(solid_frame(16, 8, 0, 0, 255));
        EXPECT_TRUE(test::pump_glib_until(
            loop, [&] { return ScreenImage::of(host.canvas()).at(100, 500).near(kBlue); }));
        // Once the view leaves the tree its last picture must no longer be drawn.
        view->remove_from_superview();
        EXPECT_TRUE(test::pump_glib_until(
            loop, [&] { return ScreenImage::of(host.canvas()).at(100, 500).near(kWhite); }));
    }
}

TEST_F(DesktopHostTest, ClicksAndDragsBecomeTouches) {
    // 60,182 lies inside the button's frame at 20–170 by 160–204.
    ASSERT_TRUE(
        input({"mousemove", "--window", "WINDOW", "60", "182", "click", "1"}, [&] { return taps == 1; }));

    // The drag starts on the thumb at 170 and ends at 245, which is (245 − 20) / 300 = 0.75 along
    // the track.
    ASSERT_TRUE(
        input({"mousemove", "--window", "WINDOW", "170", "260", "mousedown", "1", "mousemove", "--window",
               "WINDOW", "200", "262", "mousemove", "--window", "WINDOW", "245", "262", "mouseup", "1"},
              [&] { return !ui.window().touch_down() && slider->value() > 0.7f; }));
    EXPECT_NEAR(slider->value(), 0.75f, 0.01f);
    EXPECT_GT(slides, 0);
    // The drag crossed no button, so the count stays at the one earlier click.
    EXPECT_EQ(taps, 1);
}

TEST_F(DesktopHostTest, TheWheelScrollsTheTableUnderThePointer) {
    auto rows = std::make_shared<Rows>();
    rows->count = 30;
    auto table = std::make_shared<TableView>(Rect{0, 400, 390, 200});
    table->set_data_source(rows);
    screen->view().add_subview(table);
    table->reload_data();

    // Button 5 is a wheel step down and 4 a step up; the pointer at 195,500 is inside the table's
    // 400–600 band.
    ASSERT_TRUE(input({"mousemove", "--window", "WINDOW", "195", "500", "click", "5"},
                      [&] { return table->content_offset() > 0; }));
    ASSERT_TRUE(input({"click", "4", "click", "4"}, [&] { return table->content_offset() == 0; }));
    // Nothing scrolls above the first row, and elsewhere the wheel does nothing.
    input_then_wait({"mousemove", "--window", "WINDOW", "195", "100", "click", "5"});
    EXPECT_EQ(table->content_offset(), 0);
}

TEST_F(DesktopHostTest, EscapeDoesWhatTheTopScreensBackControlDoes) {
    // A pushed screen whose back control pops it, as the app's screens do.
    class BackableScreen final : public Screen {
    public:
        using Screen::Screen;
        int backs{0};
        // Returning true marks Escape as handled; the pop is animated, so the test also waits
        // until no transition is pending.
        bool back_action() override {
            ++backs;
            navigation_screen()->pop_screen(*this, true);
            return true;
        }
    };
    auto first = std::make_shared<Screen>(ui, "First");
    auto navigation = std::make_shared<NavigationScreen>(ui, "Stack", first);
    ui.window().set_root_screen(navigation);
    auto backable = std::make_shared<BackableScreen>(ui, "Backable");
    navigation->push(backable, false);
    ASSERT_EQ(navigation->stack().size(), 2u);

    // Focus comes first so the key reaches this window and not another one.
    ASSERT_TRUE(input({"windowfocus", "--sync", "WINDOW", "key", "--window", "WINDOW", "Escape"},
                      [&] { return navigation->stack().size() == 1 && !ui.transition_pending(); }));
    EXPECT_EQ(backable->backs, 1);

    // An alert's cancel action.
    bool cancelled = false;
    auto alert = std::make_shared<AlertScreen>(ui, "Title", "Message");
    alert->add_action("OK", AlertActionStyle::Default);
    alert->add_action("Cancel", AlertActionStyle::Cancel, [&cancelled] { cancelled = true; });
    navigation->present(alert, false);
    ASSERT_TRUE(input({"key", "--window", "WINDOW", "Escape"},
                      [&] { return cancelled && navigation->presented_screen() == nullptr; }));

    // A screen without a back control stays, and so does the root.
    navigation->push(std::make_shared<Screen>(ui, "Plain"), false);
    // The plain screen has no back action of its own, so the stack keeps both screens.
    input_then_wait({"key", "--window", "WINDOW", "Escape"});
    EXPECT_EQ(navigation->stack().size(), 2u);
}

TEST_F(DesktopHostTest, WebViewsShowAtTheirPlaceUnderTheToolkitsOverlays) {
    test::TempDir library;
    auto pool = web::WebKitGtkProcessPool::create(loop, library.path());
    ASSERT_TRUE(pool) << pool.error().message;
    web::WebViewConfiguration configuration;
    // The host's process pool puts each web view's widget inside the host canvas, where it can be
    // found and placed.
    configuration.process_pool = host.host_web_views(*pool);
    auto web_view = web::make_web_view(configuration);
    auto watcher = std::make_shared<LoadWatcher>();
    web_view->set_delegate(watcher);
    auto place = std::make_shared<EmbeddedView>(web_view.get(), Rect{0, 400, 390, 300});
    screen->view().add_subview(place);
    // A toolkit button over the lower part of the page.
    auto cover = std::make_shared<Button>(ButtonType::Custom, Rect{0, 620, 390, 80});
    cover->set_background_color(Color{1, 0, 0, 1});
    int cover_taps = 0;
    cover->add_target(this, "cover", ControlEvent::TouchUpInside, [&](Control&) { ++cover_taps; });
    screen->view().add_subview(cover);

    // "%23" is an escaped '#'; the link is a 1000-point-tall block, so any click on the page falls
    // on it.
    web_view->load("data:text/html,<body style='margin:0;background:%2300f'>"
                   "<a href='%23followed' style='display:block;height:1000px'>go</a></body>");
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        const ScreenImage image = ScreenImage::of(host.canvas());
        // The blue page must show in its place (y 400–700) and the red cover over it at 650 (y
        // 620–700).
        return watcher->finished > 0 && image.at(195, 500).near(kBlue) && image.at(195, 650).near(kRed);
    }));
    GtkWidget* widget = host.widget_for(web_view.get());
    ASSERT_NE(widget, nullptr);
    graphene_rect_t placed;
    ASSERT_TRUE(gtk_widget_compute_bounds(widget, host.canvas(), &placed));
    // The widget's bounds, measured against the canvas, must equal the place's frame.
    EXPECT_EQ(Rect(placed.origin.x, placed.origin.y, placed.size.width, placed.size.height),
              Rect(0, 400, 390, 300));

    // A click on the button goes to the toolkit, not to the page under it.
    ASSERT_TRUE(input({"mousemove", "--window", "WINDOW", "195", "650", "click", "1"},
                      [&] { return cover_taps == 1; }));
    // The click on the cover must not have reached the page.
    EXPECT_EQ(web_view->url().find("#followed"), std::string::npos);
    // A click on the page follows its link.
    ASSERT_TRUE(input({"mousemove", "--window", "WINDOW", "195", "500", "click", "1"},
                      [&] { return web_view->url().ends_with("#followed"); }));

    // Hiding the place hides the page.
    place->set_hidden(true);
    // Hiding goes through GTK child visibility instead of taking the widget out of the canvas.
    EXPECT_TRUE(test::pump_glib_until(loop, [&] { return !gtk_widget_get_child_visible(widget); }));
    // A page that drops its web view takes the widget out of the window.
    web_view.reset();
    // Once the web view is gone the host keeps no widget for it, and the canvas is left with no
    // child.
    EXPECT_EQ(host.widget_for(place->web_view()), nullptr);
    EXPECT_TRUE(
        test::pump_glib_until(loop, [&] { return gtk_widget_get_first_child(host.canvas()) == nullptr; }));
}

} // namespace
} // namespace vz
