#include "AppTestBed.h"
#include "StandInService.h"
#include "TempDir.h"
#include "desktop/DesktopTestKit.h"
#include "desktop/TextFit.h"
#include "web/GLibPump.h"
#include "base/GLibLoop.h"
#include "player/PlayerRenderView.h"
#include "player/PlayerVC.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopScreen.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/device/SystemDevice.h"
#include "platform/http/CurlHttpClient.h"
#include "downloads/DownloadTaskManager.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "shell/FirstViewController.h"
#include "shell/SecondViewController.h"
#include "shell/myPageViewController.h"
#include "shell/tabBarController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

// The first view of this kind in the tree that passes the test.
template <typename Kind> Kind* find_view(View& view, const std::function<bool(Kind&)>& test) {
    if (auto* found = dynamic_cast<Kind*>(&view); found && test(*found)) {
        return found;
    }
    for (const auto& child : view.subviews()) {
        if (auto* found = find_view<Kind>(*child, test)) {
            return found;
        }
    }
    return nullptr;
}

// Where the tree shows this web view.
EmbeddedView* find_web_place(View& view, const web::WebView* web_view) {
    return find_view<EmbeddedView>(view, [&](EmbeddedView& place) { return place.web_view() == web_view; });
}

// A view's frame in the window.
Rect window_frame(const View& view) {
    return view.convert_rect_to(Rect{{0, 0}, view.frame().size}, nullptr);
}

// The app on the stand-in service, in the desktop host's window.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_open);
        auto pool = web::WebKitGtkProcessPool::create(loop, folders.folders().library);
        ASSERT_TRUE(pool) << pool.error().message;
        test::AppTestBed::Options options{loop,
                                          ui,
                                          http,
                                          service.base_url(),
                                          [this, pool = *pool] { return host.host_web_views(pool); },
                                          [](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                                              auto player = SdlLoopingAudioPlayer::open(path);
                                              return player ? std::move(*player) : nullptr;
                                          }};
        // The player turns the window itself, as in the app.
        options.orientation_service = &orientation;
        bed = std::make_unique<test::AppTestBed>(std::move(options));
        // The app asks the machine's own version when it turns the player.
        bed->device.set_system_version(SystemDevice().system_version());
        host.present();
    }

    // Runs xdotool against the window, then the loop until the condition holds.
    bool input(std::vector<std::string> arguments, const std::function<bool()>& condition) {
        const std::string window = std::to_string(test::x_window_of(host.canvas()));
        for (auto& argument : arguments) {
            if (argument == "WINDOW") {
                argument = window;
            }
        }
        return test::xdotool(arguments) && test::pump_glib_until(loop, condition);
    }

    // The window needs the display before the members below are made.
    static bool open_display() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return DesktopHost::open_display();
    }

    bool display_open{open_display()};
    test::ScopedAppFolders folders;
    GLibLoop loop;
    test::StandInService service;
    http::CurlHttpClient http{loop};
    UiContext ui{loop, Size{390, 844}};
    DesktopHost host{ui, nullptr};
    DesktopOrientation orientation{host};
    std::unique_ptr<test::AppTestBed> bed;
};

TEST_F(DesktopWindowTest, ShowsTheTabsPagesWhereTheToolkitPlacedThem) {
    bed->close_splash();
    tabBarController& tabs = bed->shell();
    struct Case {
        const char* page;
        std::size_t tab;
        const web::WebView* web_view;
        std::function<bool()> loaded;
        const char* address;
    };
    const std::vector<Case> cases = {
        {"download page", 1, tabs.download_page().downWeb(),
         [&] { return tabs.download_page().home_loaded(); }, "download_home"},
        {"my page", 2, tabs.my_page().mainWeb(), [&] { return tabs.my_page().home_loaded(); }, "my_page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(test::pump_glib_until(loop, c.loaded));
        tabs.set_selected_index(c.tab);

        GtkWidget* widget = host.widget_for(c.web_view);
        ASSERT_NE(widget, nullptr);
        EmbeddedView* place = nullptr;
        ASSERT_TRUE(test::pump_glib_until(loop, [&] {
            place = find_web_place(ui.window(), c.web_view);
            return place != nullptr && gtk_widget_get_mapped(widget) && gtk_widget_get_child_visible(widget);
        }));
        const Rect expected = window_frame(*place);
        ASSERT_TRUE(test::pump_glib_until(loop, [&] {
            graphene_rect_t placed;
            return gtk_widget_compute_bounds(widget, host.canvas(), &placed) &&
                   Rect(placed.origin.x, placed.origin.y, placed.size.width, placed.size.height) == expected;
        }));
        EXPECT_NE(c.web_view->url().find(c.address), std::string::npos);
        // The window shows the page there: its light background with its text and buttons on it.
        test::Pixel background;
        int ink = 0;
        EXPECT_TRUE(test::pump_glib_until(loop,
                                          [&] {
                                              const test::ScreenImage image =
                                                  test::ScreenImage::of(host.canvas());
                                              background = image.at(static_cast<int>(expected.x()) + 2,
                                                                    static_cast<int>(expected.max_y()) - 2);
                                              ink = image.count_unlike(expected, background);
                                              return background.red > 200 && ink > 500;
                                          }))
            << "background " << background.red << "," << background.green << "," << background.blue
            << ", ink " << ink;
    }
}

TEST_F(DesktopWindowTest, TheMainPageTakesAClickThatOpensTheVideoWithItsPicture) {
    bed->close_splash();
    FirstViewController& main_page = bed->shell().main_page();
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return main_page.home_loaded(); }));
    EmbeddedView* place = find_web_place(ui.window(), main_page.mainWeb());
    ASSERT_NE(place, nullptr);
    const Rect frame = window_frame(*place);
    EXPECT_EQ(frame.y(), 0);

    // The plain file's play button, made to fill the page in red, shows in the window, from the
    // window's top edge on: no bar covers the page.
    main_page.mainWeb()->evaluate_script(
        "(function fill() {"
        "  var button = document.querySelector('.file_file .play');"
        "  if (!button) { setTimeout(fill, 50); return; }"
        "  button.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:9;"
        "background:#f00;border:0';"
        "})()");
    const int x = static_cast<int>(frame.x() + frame.width() / 2);
    const int y = static_cast<int>(frame.y() + frame.height() / 2);
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        const test::ScreenImage image = test::ScreenImage::of(host.canvas());
        return image.at(x, y).near(test::Pixel{255, 0, 0}) && image.at(x, 2).near(test::Pixel{255, 0, 0});
    }));

    // A real click on it reaches the app, which opens the player, whose picture shows.
    auto* navigation = bed->shell().navigation_screen();
    ASSERT_NE(navigation, nullptr);
    ASSERT_TRUE(input({"mousemove", "--window", "WINDOW", std::to_string(x), std::to_string(y), "click", "1"},
                      [&] { return dynamic_cast<PlayerVC*>(navigation->top_screen()) != nullptr; }));
    // The picture fills the middle of its view once the engine shows its first frame.
    int lit = 0;
    EXPECT_TRUE(test::pump_glib_until(
        loop,
        [&] {
            auto* picture = find_view<PlayerRenderView>(ui.window(), [](PlayerRenderView&) { return true; });
            if (picture == nullptr) {
                return false;
            }
            const Rect shown = window_frame(*picture);
            const Rect middle{shown.x() + shown.width() / 2 - 30, shown.y() + shown.height() / 2 - 30, 60,
                              60};
            lit = test::ScreenImage::of(host.canvas()).count_unlike(middle, test::Pixel{0, 0, 0});
            return lit > 1800;
        }))
        << lit << " of 3600 pixels lit in the middle of the picture";
}

TEST_F(DesktopWindowTest, ASecondDownloadClickedWhileTheToastShowsIsAddedToo) {
    bed->close_splash();
    tabBarController& tabs = bed->shell();
    FirstViewController& main_page = tabs.main_page();
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        return main_page.home_loaded() && tabs.download_page().home_loaded() &&
               tabs.download_page().tasks() != nullptr;
    }));
    EmbeddedView* place = find_web_place(ui.window(), main_page.mainWeb());
    ASSERT_NE(place, nullptr);
    const Rect frame = window_frame(*place);

    // The first file's 下载 fills the top fifth of the page, the second's the rest, where the
    // toast shows. The page's address tells when they are in place.
    main_page.mainWeb()->evaluate_script(
        "(function fill() {"
        "  var buttons = document.querySelectorAll('.download');"
        "  if (buttons.length < 2) { setTimeout(fill, 50); return; }"
        "  var place = ['top:0;height:20%', 'top:20%;height:80%'];"
        "  for (var i = 0; i < 2; ++i) {"
        "    buttons[i].style.cssText = 'position:fixed;left:0;width:100%;z-index:9;' + place[i];"
        "  }"
        "  history.replaceState(null, '', '#placed');"
        "})()");
    ASSERT_TRUE(test::pump_glib_until(
        loop, [&] { return main_page.mainWeb()->url().ends_with("#placed"); }, std::chrono::seconds(30)));
    const int x = static_cast<int>(frame.x() + frame.width() / 2);
    const int first_y = static_cast<int>(frame.y() + frame.height() / 10);

    const std::size_t before = tabs.download_page().tasks()->down_list().size();
    ASSERT_TRUE(
        input({"mousemove", "--window", "WINDOW", std::to_string(x), std::to_string(first_y), "click", "1"},
              [&] { return Overlay::top_overlay(tabs.view()) != nullptr; }));
    Overlay* toast = Overlay::top_overlay(tabs.view());
    EXPECT_EQ(toast->text(), "添加下载成功！");
    toast->hide_after(60000, false); // it stays until the second click is in
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return !toast->needs_layout(); }));
    const Label* label = find_view<Label>(*toast, [](Label&) { return true; });
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(test::text_fits_frame(host.canvas(), *label));

    // A click on the toast's text reaches the second file's 下载 under it.
    const Point middle = label->convert_point_to(label->bounds().center(), nullptr);
    ASSERT_TRUE(input({"mousemove", "--window", "WINDOW", std::to_string(static_cast<int>(middle.x)),
                       std::to_string(static_cast<int>(middle.y)), "click", "1"},
                      [&] { return tabs.download_page().tasks()->down_list().size() == before + 2; }));
    toast->hide(false);
}

} // namespace
} // namespace vz
