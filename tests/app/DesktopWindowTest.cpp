#include "AppTestBed.h"
#include "StandInService.h"
#include "TempDir.h"
#include "desktop/DesktopTestKit.h"
#include "web/GLibPump.h"
#include "base/GLibLoop.h"
#include "downloads/SecondViewController.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/device/SdlLoopingAudioPlayer.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/TabScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkProcessPool.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

namespace vz {
namespace {

// The first embedded web view in the tree.
EmbeddedView* find_web_place(View& view) {
    if (auto* place = dynamic_cast<EmbeddedView*>(&view); place && place->web_view()) {
        return place;
    }
    for (const auto& child : view.subviews()) {
        if (auto* place = find_web_place(*child)) {
            return place;
        }
    }
    return nullptr;
}

TEST(DesktopWindowTest, ShowsTheDownloadPageWhereTheToolkitPlacedIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_TRUE(DesktopHost::open_display());
    test::ScopedAppFolders folders;
    GLibLoop loop;
    test::StandInService service;
    http::CurlHttpClient http(loop);
    UiContext ui(loop, Size{390, 844});
    DesktopHost host(ui, nullptr);
    auto pool = web::WebKitGtkProcessPool::create(loop, folders.folders().library);
    ASSERT_TRUE(pool) << pool.error().message;
    test::AppTestBed bed({loop, ui, http, service.base_url(), [&] { return host.host_web_views(*pool); },
                          [](const std::string& path) -> std::unique_ptr<LoopingAudioPlayer> {
                              auto player = SdlLoopingAudioPlayer::open(path);
                              return player ? std::move(*player) : nullptr;
                          }});
    host.present();
    ASSERT_TRUE(test::pump_glib_until(loop, [&] { return bed.page().home_loaded(); }));

    // The download page is on a tab of its own.
    TabScreen* tabs = bed.page().tab_screen();
    ASSERT_NE(tabs, nullptr);
    std::size_t index = 0;
    while (tabs->screen_at(index).get() != &bed.page()) {
        ++index;
    }
    tabs->set_selected_index(index);

    GtkWidget* widget = host.widget_for(bed.page().downWeb());
    ASSERT_NE(widget, nullptr);
    EmbeddedView* place = nullptr;
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        place = find_web_place(ui.window());
        return place != nullptr && gtk_widget_get_mapped(widget) && gtk_widget_get_child_visible(widget);
    }));
    const Rect expected = place->convert_rect_to(Rect{{0, 0}, place->frame().size}, nullptr);
    ASSERT_TRUE(test::pump_glib_until(loop, [&] {
        graphene_rect_t placed;
        return gtk_widget_compute_bounds(widget, host.canvas(), &placed) &&
               Rect(placed.origin.x, placed.origin.y, placed.size.width, placed.size.height) == expected;
    }));
    EXPECT_NE(bed.page().downWeb()->url().find("download_home"), std::string::npos);
    // The window shows the page there: its light background with its text and buttons on it. On a
    // loaded machine the engine's first picture in the window once took half a minute.
    test::Pixel background;
    int ink = 0;
    EXPECT_TRUE(test::pump_glib_until(
        loop,
        [&] {
            const test::WidgetImage image = test::WidgetImage::of(host.canvas());
            background = image.at(static_cast<int>(expected.x()) + 2, static_cast<int>(expected.max_y()) - 2);
            ink = image.count_unlike(expected, background);
            return background.red > 200 && ink > 500;
        },
        std::chrono::seconds(90)))
        << "background " << background.red << "," << background.green << "," << background.blue << ", ink "
        << ink;
}

} // namespace
} // namespace vz
