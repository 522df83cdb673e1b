#include "AppTestBed.h"
#include "StandInService.h"
#include "TempDir.h"
#include "desktop/DesktopTestKit.h"
#include "desktop/ScreenLayout.h"
#include "desktop/TextFit.h"
#include "player/CastPanelControls.h"
#include "upnp/FakeRenderer.h"
#include "web/GLibPump.h"
#include "base/GLibLoop.h"
#include "base/Json.h"
#include "player/PlayerRenderView.h"
#include "player/PlayerVC.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopScreen.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/device/SystemDevice.h"
#include "platform/http/CurlHttpClient.h"
#include "downloads/DownloadTaskManager.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/Button.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "player/SearchDeviceViewController.h"
#include "player/dlnaPanelController.h"
#include "shell/FirstViewController.h"
#include "shell/SecondViewController.h"
#include "shell/myPageViewController.h"
#include "shell/scanViewController.h"
#include "shell/splashViewController.h"
#include "shell/tabBarController.h"
#include "shell/webViewController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz {
namespace {

// The first view of this kind in the tree that passes the test.
template <typename Kind> Kind* find_view(View& view, const std::function<bool(Kind&)>& test) {
    // The search is depth first and the view is tested before its subviews. The first match in
    // child order wins, so a matching ancestor is returned ahead of any matching descendant.
    if (auto* found = dynamic_cast<Kind*>(&view); found && test(*found)) {
        return found;
    }
    for (const auto& child : view.subviews()) {
        if (auto* found = find_view<Kind>(*child, test)) {
            return found;
        }
    }
    // Null when nothing in this subtree is of that kind and passes the test.
    return nullptr;
}

// Where the tree shows this web view.
EmbeddedView* find_web_place(View& view, const web::WebView* web_view) {
    // Matches on pointer identity with the embedded view's web view, so this returns the first
    // EmbeddedView that holds exactly this web view.
    return find_view<EmbeddedView>(view, [&](EmbeddedView& place) { return place.web_view() == web_view; });
}

// A view's frame in the window.
Rect window_frame(const View& view) {
    // Converts the view's own bounds, placed at origin 0,0, to a null target, which the tests use
    // as window coordinates. Those coordinates are then compared with GTK bounds taken against the
    // canvas and with pixels of the canvas image.
    return view.convert_rect_to(Rect{{0, 0}, view.frame().size}, nullptr);
}

// The app on the stand-in service, in the desktop host's window.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // display_open is the first member, so its initialiser runs before the folders, loop, UI
        // and host exist; a false result stops every test here.
        ASSERT_TRUE(display_open);
        auto pool = web::WebKitGtkProcessPool::create(loop, folders.folders().library);
        // A failed pool stops SetUp and reports the error's message.
        ASSERT_TRUE(pool) << pool.error().message;
        // The web view factory hands out host web views made from the pool, which the lambda
        // captures by value. The audio factory opens an SDL looping player and yields null when
        // opening fails.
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
        // orientation_service must be set in the options before the bed is built from them.
        bed = std::make_unique<test::AppTestBed>(std::move(options));
        // The app asks the machine's own version when it turns the player.
        bed->device.set_system_version(SystemDevice().system_version());
        // The window is shown only after the bed has built the app into the UI.
        host.present();
    }

    // Runs xdotool against the window, then the loop until the condition holds.
    bool input(std::vector<std::string> arguments, const std::function<bool()>& condition) {
        // The canvas's X window id, as text, replaces each "WINDOW" placeholder. For example,
        // {"mousemove","--window","WINDOW","195","422","click","1"} gets the real id in its third
        // slot.
        const std::string window = std::to_string(test::x_window_of(host.canvas()));
        for (auto& argument : arguments) {
            if (argument == "WINDOW") {
                argument = window;
            }
        }
        // Short-circuits: when xdotool fails, the loop is not pumped and the result is false.
        // Otherwise the result is true only if the condition held within pump_glib_until's wait.
        return test::xdotool(arguments) && test::pump_glib_until(loop, condition);
    }

    // The window needs the display before the members below are made.
    static bool open_display() {
        // The last argument, 0, keeps a driver already set in the environment. Otherwise SDL audio
        // uses its dummy driver.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        return DesktopHost::open_display();
    }

    bool display_open{open_display()};
    test::ScopedAppFolders folders;
    GLibLoop loop;
    test::StandInService service;
    http::CurlHttpClient http{loop};
    // The UI is laid out at 390 by 844 points. Each later member is built from earlier ones, so
    // this declaration order must stay.
    UiContext ui{loop, Size{390, 844}};
    DesktopHost host{ui, nullptr};
    DesktopOrientation orientation{host};
    std::unique_ptr<test::AppTestBed> bed;
};

// For each web tab, checks that the GTK widget of its web view sits exactly on the frame the view
// tree gives it, and that the page is painted there.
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
    // Tab 1 holds the download page and tab 2 my page; address is a fragment that must appear in
    // the loaded URL.
    const std::vector<Case> cases = {
        {"download page", 1, tabs.download_page().downWeb(),
         [&] { return tabs.download_page().home_loaded(); }, "download_home"},
        {"my page", 2, tabs.my_page().mainWeb(), [&] { return tabs.my_page().home_loaded(); }, "my_page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The page's home must be loaded before its tab is selected.
        ASSERT_TRUE(test::pump_glib_until(loop, c.loaded));
        tabs.set_selected_index(c.tab);

        GtkWidget* widget = host.widget_for(c.web_view);
        ASSERT_NE(widget, nullptr);
        EmbeddedView* place = nullptr;
        // Waits until the tree holds an embedding for this web view and GTK has the widget mapped
        // and child-visible. Only then are its bounds compared.
        ASSERT_TRUE(test::pump_glib_until(loop, [&] {
            place = find_web_place(ui.window(), c.web_view);
            return place != nullptr && gtk_widget_get_mapped(widget) && gtk_widget_get_child_visible(widget);
        }));
        const Rect expected = window_frame(*place);
        // Polls until the widget's bounds relative to the canvas, copied field by field into a
        // Rect, equal the tree's frame exactly.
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
                                              // Samples the background two pixels in from the
                                              // frame's bottom-left corner; a frame with x 0 and
                                              // max_y 760 samples (2, 758).
                                              background = image.at(static_cast<int>(expected.x()) + 2,
                                                                    static_cast<int>(expected.max_y()) - 2);
                                              // Ink is the count of frame pixels unlike that
                                              // background. A red channel above 200 with more than
                                              // 500 such pixels counts as the light page with its
                                              // content drawn.
                                              ink = image.count_unlike(expected, background);
                                              return background.red > 200 && ink > 500;
                                          }))
            << "background " << background.red << "," << background.green << "," << background.blue
            << ", ink " << ink;
    }
}

// Checks that the main page starts at the window's top edge, takes a real click, and opens the
// player, whose picture then lights up.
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
    // The centre of the page's frame; a frame of 0,0,390,760 gives (195, 380).
    const int x = static_cast<int>(frame.x() + frame.width() / 2);
    const int y = static_cast<int>(frame.y() + frame.height() / 2);
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        const test::ScreenImage image = test::ScreenImage::of(host.canvas());
        // Red at the centre and at row 2 of the same column shows the page is drawn right up to
        // the window's top.
        return image.at(x, y).near(test::Pixel{255, 0, 0}) && image.at(x, 2).near(test::Pixel{255, 0, 0});
    }));

    // A real click on it reaches the app, which opens the player, whose picture shows.
    auto* navigation = bed->shell().navigation_screen();
    ASSERT_NE(navigation, nullptr);
    // The click counts as reaching the app once the root navigation stack's top screen is a
    // PlayerVC.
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
            // A 60 by 60 square centred on the picture's window frame holds 3600 pixels. More than
            // 1800 non-black pixels, over half, counts as a shown frame.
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
    // Also waits for the download page's task list, since the task count before the clicks is read
    // from it.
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
    // A tenth of the page's height lands inside the top fifth the script gave the first button; a
    // 760-high frame gives y 76, inside 0 to 152.
    const int first_y = static_cast<int>(frame.y() + frame.height() / 10);

    const std::size_t before = tabs.download_page().tasks()->down_list().size();
    ASSERT_TRUE(
        input({"mousemove", "--window", "WINDOW", std::to_string(x), std::to_string(first_y), "click", "1"},
              [&] { return Overlay::top_overlay(tabs.view()) != nullptr; }));
    Overlay* toast = Overlay::top_overlay(tabs.view());
    EXPECT_EQ(toast->text(), "添加下载成功！");
    toast->hide_after(60000, false); // it stays until the second click is in
    // Waits for the toast to be laid out, so the label's frame is final before its text fit is
    // checked and its centre is read.
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return !toast->needs_layout(); }));
    const Label* label = find_view<Label>(*toast, [](Label&) { return true; });
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(test::text_fits_frame(host.canvas(), *label));

    // A click on the toast's text reaches the second file's 下载 under it.
    const Point middle = label->convert_point_to(label->bounds().center(), nullptr);
    ASSERT_TRUE(input({"mousemove", "--window", "WINDOW", std::to_string(static_cast<int>(middle.x)),
                       std::to_string(static_cast<int>(middle.y)), "click", "1"},
                      [&] { return tabs.download_page().tasks()->down_list().size() == before + 2; }));
    // Removes the toast that hide_after would otherwise keep for a minute.
    toast->hide(false);
}

// The screen shown on top: what is presented over the stacks, else the top of the root stack.
Screen* top_screen(tabBarController& tabs) {
    NavigationScreen* navigation = tabs.navigation_screen();
    Screen* top = navigation ? navigation->top_screen() : nullptr;
    // Follows the chain of screens presented from the root stack's top screen to its last one. The
    // result is null when there is no navigation screen.
    while (top != nullptr && top->presented_screen() != nullptr) {
        top = top->presented_screen();
    }
    // A screen presented by the navigation screen itself takes precedence over that chain.
    if (navigation && navigation->presented_screen()) {
        top = navigation->presented_screen();
    }
    // When the result is a navigation stack with a top screen, that top screen is returned, so a
    // presented stack reports the screen shown on it.
    if (auto* sheet = dynamic_cast<NavigationScreen*>(top); sheet && sheet->top_screen()) {
        top = sheet->top_screen();
    }
    return top;
}

// Whether the screen on top is of that kind, with no transition under way.
template <typename Kind> bool shows(tabBarController& tabs, UiContext& ui) {
    // False while a transition is pending, so a case waits for the screen to settle, not merely to
    // be pushed.
    return dynamic_cast<Kind*>(top_screen(tabs)) != nullptr && !ui.transition_pending();
}

// What the window draws of the cast panel in the first frame that shows it: the host's frame
// clock runs this before it paints, with nothing of the loop's work in between.
class FirstPanelFrame {
public:
    // Registers a tick on the canvas's frame clock with this object as its data; the destructor
    // removes it. Copying is deleted because the callback holds this exact address.
    FirstPanelFrame(GtkWidget* canvas, NavigationScreen& navigation)
        : m_canvas(canvas), m_navigation(navigation),
          m_tick(gtk_widget_add_tick_callback(canvas, &FirstPanelFrame::tick, this, nullptr)) {}
    ~FirstPanelFrame() { gtk_widget_remove_tick_callback(m_canvas, m_tick); }
    FirstPanelFrame(const FirstPanelFrame&) = delete;
    FirstPanelFrame& operator=(const FirstPanelFrame&) = delete;

    [[nodiscard]] bool seen() const { return m_seen; }
    [[nodiscard]] const std::vector<std::pair<std::string, Rect>>& frames() const { return m_frames; }
    [[nodiscard]] const std::vector<std::string>& texts() const { return m_texts; }
    [[nodiscard]] const std::string& play_pause_image() const { return m_image; }

private:
    // Does nothing until a dlnaPanelController is on top of the navigation stack with its view
    // loaded and in a window. Then, guarded by m_seen, it records once the panel's control frames
    // and four texts in the order video name, TV name, time, duration. It also records the
    // play/pause image name, or "none" without an image. It keeps returning continue until the
    // destructor removes it.
    static gboolean tick(GtkWidget*, GdkFrameClock*, gpointer data) {
        auto* self = static_cast<FirstPanelFrame*>(data);
        auto* panel = dynamic_cast<dlnaPanelController*>(self->m_navigation.top_screen());
        if (self->m_seen || panel == nullptr || !panel->is_view_loaded() ||
            panel->view().window() == nullptr) {
            return G_SOURCE_CONTINUE;
        }
        self->m_seen = true;
        self->m_frames = test::cast_panel_frames(*panel);
        for (const Label* label : {&panel->videoNameLabel(), &panel->tvNameLabel(), &panel->videoTimeLabel(),
                                   &panel->videoDurationLabel()}) {
            self->m_texts.push_back(label->text());
        }
        const auto image = panel->btnPlayPause().current_image();
        self->m_image = image ? image->name() : "none";
        return G_SOURCE_CONTINUE;
    }

    GtkWidget* m_canvas;
    NavigationScreen& m_navigation;
    guint m_tick;
    bool m_seen{false};
    std::vector<std::pair<std::string, Rect>> m_frames;
    std::vector<std::string> m_texts;
    std::string m_image;
};

// Opens the screens one after another and checks that each lays out with no fault the host canvas
// reports.
TEST_F(DesktopWindowTest, EveryScreenShowsItsControlsAndTextsWholeInsideTheWindow) {
    // The renderer search finds no interface to send on, so nothing leaves the machine; the
    // renderer comes to the list as the control point hands it over.
    struct CastingWithoutNetwork {
        // Points the renderer search at an interface name that does not exist and installs a
        // shared control point. The destructor undoes both, so later tests see neither.
        CastingWithoutNetwork(EventLoop& loop, http::HttpClient& http) {
            setenv("VEREZOD_WIFI_IFACE", "verezod-none", 1);
            upnp::DlnaControlPoint::set_shared(std::make_shared<upnp::DlnaControlPoint>(loop, http));
        }
        ~CastingWithoutNetwork() {
            upnp::DlnaControlPoint::set_shared(nullptr);
            unsetenv("VEREZOD_WIFI_IFACE");
        }
    } casting(loop, http);
    // The TV answers on loopback; its first position answer is the one the panel waits for.
    test::FakeRenderer tv;
    test::FakeRenderer::Reply position;
    // The TV reports a duration of 0:01:40 and a relative time of 0:00:07, which the panel later
    // shows as 00:07.
    position.body = test::FakeRenderer::action_response(
        "urn:schemas-upnp-org:service:AVTransport:1", "GetPositionInfo",
        {{"Track", "1"}, {"TrackDuration", "0:01:40"}, {"TrackURI", ""}, {"RelTime", "0:00:07"}});
    tv.set_action_reply("GetPositionInfo", position);
    const auto renderer = upnp::RendererDescription::parse(
        test::FakeRenderer::description("客厅的电视 Living Room TV"),
        "uuid:tv::urn:schemas-upnp-org:service:AVTransport:1", tv.url("/description.xml"));
    ASSERT_TRUE(renderer);

    tabBarController& tabs = bed->shell();
    NavigationScreen* navigation = tabs.navigation_screen();
    ASSERT_NE(navigation, nullptr);
    // Held in an optional so its tick is registered only in the cast panel case, just before the
    // tap.
    std::optional<FirstPanelFrame> first_panel_frame;
    // Looks only at the root stack's top screen, not at anything presented over it.
    auto player = [&] {
        return dynamic_cast<PlayerVC*>(navigation->top_screen());
    };
    auto search = [&] {
        return dynamic_cast<SearchDeviceViewController*>(top_screen(tabs));
    };
    auto landscape = [&] {
        return ui.window().bounds().width() > ui.window().bounds().height();
    };
    // The player's bars hide when left alone; a tap on the picture brings them back.
    auto bars_shown = [&] {
        // The cast button's visibility stands for the bars. When it is hidden, a tap one third
        // down the player's view brings them back, and the lambda waits for the button to show.
        Button& cast = player()->controlVC()->castEntry().dlnaButton();
        if (cast.effectively_hidden()) {
            const Rect shown = window_frame(player()->view());
            (void)ui.window().tap(Point{shown.center().x, shown.y() + shown.height() / 3});
            return test::pump_glib_until(loop, [&] { return !cast.effectively_hidden(); });
        }
        return true;
    };
    const std::string long_note =
        "1. 新增磁力链接批量解析，一次可粘贴多条链接；\n2. 优化大文件分段下载，断点续传更稳定；\n"
        "3. 投屏支持更多电视型号，修复部分电视无法暂停的问题；\n4. 修复已知问题，提升了下载速度。";

    struct Case {
        const char* screen;
        // Brings the screen up and tells when it is in place.
        std::function<bool()> open;
    };
    // The cases run in order, and each relies on the state the previous one left. For example,
    // "toast" chooses on the alert that the update case opened.
    const std::vector<Case> cases{
        {"splash page",
         [&] {
             return test::pump_glib_until(loop, [&] { return shows<splashViewController>(tabs, ui); });
         }},
        {"main page",
         [&] {
             bed->close_splash();
             return test::pump_glib_until(loop, [&] { return tabs.main_page().home_loaded(); });
         }},
        {"download page",
         [&] {
             tabs.set_selected_index(1);
             return test::pump_glib_until(loop, [&] { return tabs.download_page().home_loaded(); });
         }},
        {"my page",
         [&] {
             tabs.set_selected_index(2);
             return test::pump_glib_until(loop, [&] { return tabs.my_page().home_loaded(); });
         }},
        {"pushed page",
         [&] {
             tabs.go_web_with_url(service.url("vip"));
             return test::pump_glib_until(loop, [&] { return shows<webViewController>(tabs, ui); });
         }},
        {"update alert with a long note",
         [&] {
             (void)ui.window().go_back();
             // A canned reply with code 1 and a message makes check_update raise an alert; the
             // long note tests how the alert wraps text.
             Json reply{{"code", 1},
                        {"data", Json{{"msg", long_note}, {"go_url", "https://example.com/app"}}}};
             service.site().client_api().set_canned_reply("/client/check_update",
                                                          std::make_pair(200, reply.dump()));
             tabs.check_update(false);
             return test::pump_glib_until(loop, [&] { return shows<AlertScreen>(tabs, ui); });
         }},
        {"toast",
         [&] {
             // Chooses the alert's option 1, then waits until the tab bar itself is back on top
             // before showing the toast.
             dynamic_cast<AlertScreen*>(top_screen(tabs))->choose(1);
             if (!test::pump_glib_until(loop, [&] { return top_screen(tabs) == &tabs; })) {
                 return false;
             }
             tabs.toast("当前已是最新版本！");
             Overlay* toast = Overlay::top_overlay(tabs.view());
             if (toast == nullptr) {
                 return false;
             }
             toast->hide_after(60000, false); // it stays while the window is looked at
             return test::pump_glib_until(loop, [&] { return !toast->needs_layout(); });
         }},
        {"scanner",
         [&] {
             // The toast is hidden first so the scanner case checks the scanner alone.
             Overlay::hide_top(tabs.view(), false);
             tabs.my_page().scan_button()->send_actions(ControlEvent::TouchUpInside);
             return test::pump_glib_until(loop, [&] { return shows<scanViewController>(tabs, ui); });
         }},
        {"player in landscape",
         [&] {
             (void)ui.window().go_back();
             if (!test::pump_glib_until(loop, [&] { return top_screen(tabs) == &tabs; })) {
                 return false;
             }
             // The play button is on the main page, so its tab is selected before the script
             // clicks it.
             tabs.set_selected_index(0);
             tabs.main_page().mainWeb()->evaluate_script(
                 "(function play() {"
                 "  var button = document.querySelector('.file_file .play');"
                 "  if (!button) { setTimeout(play, 50); return; }"
                 "  button.click();"
                 "})()");
             // Paused once it plays, the short sample stays on screen (the player closes at its end).
             if (!test::pump_glib_until(loop, [&] {
                     // Waits for the player on the root stack, a landscape window, no pending
                     // transition, and playerState 1.
                     return player() && landscape() && !ui.transition_pending() &&
                            player()->controlVC()->playerState() == 1;
                 })) {
                 return false;
             }
             player()->controlVC()->onAction();
             return bars_shown();
         }},
        {"player in portrait",
         [&] {
             // Turns the window to portrait, then waits until it is no longer wider than tall and
             // the bars show.
             player()->controlVC()->castEntry().rotateAction();
             return test::pump_glib_until(loop, [&] { return !landscape(); }) && bars_shown();
         }},
        {"renderer search with a renderer found",
         [&] {
             // Opens the renderer search and waits until its activity view has left the view tree.
             player()->controlVC()->castEntry().onDlnaAction();
             if (!test::pump_glib_until(loop, [&] {
                     return search() && !ui.transition_pending() &&
                            search()->activityView().superview() == nullptr;
                 })) {
                 return false;
             }
             // Hands over the parsed renderer directly and ends the search; the case passes when
             // section 0 has exactly one row.
             search()->on_renderers({*renderer});
             search()->on_search_end();
             return test::pump_glib_until(loop, [&] { return search()->baseV().number_of_rows(0) == 1; });
         }},
        {"cast panel",
         [&] {
             // A missing first row fails the case before the control point is pointed at loopback.
             TableViewCell* row = search()->baseV().cell_at({0, 0});
             if (row == nullptr) {
                 return false;
             }
             // The local server hands the TV its loopback address.
             setenv("VEREZOD_WIFI_IFACE", "lo", 1);
             // The frame watcher is installed before the tap, so the panel's very first painted
             // frame is captured.
             first_panel_frame.emplace(host.canvas(), *navigation);
             (void)ui.window().tap(row->convert_point_to(row->bounds().center(), nullptr));
             return test::pump_glib_until(loop, [&] { return shows<dlnaPanelController>(tabs, ui); });
         }},
        {"cast panel after the TV's first answer",
         [&] {
             // Fails unless the first frame was seen and the time label shows 00:07 from the TV's
             // reply, with layout settled.
             auto* panel = dynamic_cast<dlnaPanelController*>(top_screen(tabs));
             if (panel == nullptr || !first_panel_frame || !first_panel_frame->seen() ||
                 !test::pump_glib_until(loop, [&] {
                     return panel->videoTimeLabel().text() == "00:07" && !ui.window().needs_layout();
                 })) {
                 return false;
             }
             // From its first frame the panel shows all its rows, and no control moves under a
             // finger that reaches for it.
             EXPECT_FALSE(panel->videoNameLabel().text().empty());
             // In its first frame the panel already shows the video name, the TV's name from its
             // description, and 00:00 for both time and duration.
             EXPECT_EQ(first_panel_frame->texts(),
                       (std::vector<std::string>{panel->videoNameLabel().text(), "客厅的电视 Living Room TV",
                                                 "00:00", "00:00"}));
             EXPECT_EQ(first_panel_frame->play_pause_image(), "button_dlna_pause");
             const auto now = test::cast_panel_frames(*panel);
             const auto& first = first_panel_frame->frames();
             // Iterates over the first frame's entries and indexes now by the same position,
             // comparing the two frames through their text form.
             for (std::size_t i = 0; i < first.size(); ++i) {
                 EXPECT_EQ(to_string(now[i].second), to_string(first[i].second))
                     << first[i].first << " moved since the panel's first frame";
             }
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // A case that fails to open stops the test. Otherwise the layout settles and each fault is
        // listed on its own line in the failure message.
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(test::pump_glib_until(loop, [&] { return !ui.window().needs_layout(); }));
        const std::vector<std::string> faults = test::layout_faults(host.canvas(), ui.window());
        std::string listed;
        for (const std::string& fault : faults) {
            listed += "\n  " + fault;
        }
        EXPECT_TRUE(faults.empty()) << listed;
    }
}

} // namespace
} // namespace vz
