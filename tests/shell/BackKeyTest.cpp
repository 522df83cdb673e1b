#include "ShellFixture.h"

#include "platform/ui/AlertScreen.h"
#include "platform/ui/Button.h"
#include "player/PlayerVC.h"
#include "player/SearchDeviceViewController.h"
#include "player/dlnaPanelController.h"
#include "shell/SecondViewController.h"
#include "shell/scanViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

using test::hex;

// The platform's back key (Escape on the desktop) on each screen of the app: it does what the
// screen's own back control does, so that the screen's leaving work runs as well.
class BackKeyTest : public test::ShellFixture {
protected:
    void ready() {
        m_app.reset();
        launch();
        close_splash();
    }

    bool back_key() {
        const bool handled = m_ui.window().go_back();
        finish_transition();
        return handled;
    }

    AlertScreen* alert() { return dynamic_cast<AlertScreen*>(root().presented_screen()); }
    PlayerVC* player() { return dynamic_cast<PlayerVC*>(root().top_screen()); }
    dlnaPanelController* panel() { return dynamic_cast<dlnaPanelController*>(root().top_screen()); }

    // The main page hands a stream of its list to the player.
    void open_player() {
        const std::string record = "clip.mp4||1000||http://127.0.0.1:9/media/clip.mp4||k=v";
        main_web().post_message("action", Json{{"action", "play"}, {"data", hex(record)}});
        finish_transition();
        ASSERT_NE(player(), nullptr);
    }

    std::vector<std::size_t> loads() {
        return {main_web().loads().size(), web_of(shell().download_page().downWeb()).loads().size(),
                my_web().loads().size()};
    }
};

TEST_F(BackKeyTest, DoesWhatTheTopScreensBackControlDoes) {
    const std::string host = test::kHost;
    struct Case {
        const char* name;
        // Brings the screen up.
        std::function<void()> open;
        bool handled;
        // What must hold afterwards.
        std::function<void()> check;
    };
    std::vector<std::size_t> loads_before;
    const std::vector<Case> cases{
        {"splash page: skip",
         [&] {
             m_app.reset();
             launch();
             ASSERT_NE(splash(), nullptr);
             ASSERT_EQ(globals().is_splash, 1);
         },
         true,
         [&] {
             EXPECT_EQ(splash(), nullptr);
             EXPECT_EQ(root().top_screen(), &shell());
             EXPECT_EQ(globals().is_splash, 0);
             // The pages act on their links again: the user agreement and sign-in open.
             main_web().click(host + "xy");
             EXPECT_EQ(take_pushed(), host + "xy");
             my_web().click(host + "login");
             EXPECT_EQ(take_pushed(), host + "login");
         }},
        {"pushed page: back tells its opener",
         [&] {
             ready();
             my_web().click(host + "vip");
             finish_transition();
             ASSERT_NE(pushed(), nullptr);
             // A payment handed to its app makes the visit a success.
             m_app->url_opener.set_installed("alipay", true);
             web_of(pushed()->mainWeb()).click("alipay://pay?id=1");
             ASSERT_TRUE(pushed()->is_success());
             loads_before = loads();
         },
         true,
         [&] {
             EXPECT_EQ(pushed(), nullptr);
             EXPECT_EQ(root().top_screen(), &shell());
             // My page heard the success and reloaded the three pages.
             const std::vector<std::size_t> now = loads();
             for (std::size_t page = 0; page < now.size(); ++page) {
                 EXPECT_EQ(now[page], loads_before[page] + 1) << "page " << page;
             }
         }},
        {"cast panel: back releases portrait",
         [&] {
             ready();
             open_player();
             player()->controlVC()->castEntry().loadDlnaPanelView("TestTV");
             finish_transition();
             ASSERT_NE(panel(), nullptr);
             auto* under = dynamic_cast<PlayerVC*>(root().stack().at(root().stack().size() - 2).get());
             ASSERT_NE(under, nullptr);
             ASSERT_TRUE(under->controlVC()->castEntry().isForcePortrait());
         },
         true,
         [&] {
             ASSERT_NE(player(), nullptr);
             // The first tap of the rotate button turns the player again.
             EXPECT_FALSE(player()->controlVC()->castEntry().isForcePortrait());
         }},
        {"player: back stops playback, and the stop closes it",
         [&] {
             ready();
             open_player();
         },
         true,
         [&] {
             ASSERT_NE(player(), nullptr);
             EXPECT_EQ(m_engines.last().count("stop"), 1u);
             m_engines.last().send(MediaEventKind::Finished, 2);
             finish_transition();
             EXPECT_EQ(root().top_screen(), &shell());
         }},
        {"magnet link alert: cancel",
         [&] {
             ready();
             m_app->lifecycle.resign_active();
             m_app->pasteboard.copy(std::string(40, 'c'));
             m_app->lifecycle.become_active();
             settle();
             ASSERT_NE(alert(), nullptr);
         },
         true,
         [&] {
             EXPECT_EQ(alert(), nullptr);
             EXPECT_EQ(main_page().prepare_url(), std::nullopt);
         }},
        {"alert without a cancel action",
         [&] {
             ready();
             auto only_ok = std::make_shared<AlertScreen>(m_ui.ui, "提示", "只能确定");
             only_ok->add_action("确定", AlertActionStyle::Default);
             shell().present(only_ok, false);
             settle();
         },
         false,
         [&] {
             EXPECT_NE(alert(), nullptr);
         }},
        {"renderer search: cancel",
         [&] {
             ready();
             auto search = std::make_shared<SearchDeviceViewController>(m_ui.ui);
             auto sheet = std::make_shared<NavigationScreen>(m_ui.ui, "navigationViewController", search);
             sheet->set_presentation_style(PresentationStyle::Sheet);
             shell().present(sheet, false);
             settle();
         },
         true,
         [&] {
             EXPECT_EQ(root().presented_screen(), nullptr);
         }},
        {"scanner: back",
         [&] {
             ready();
             shell().set_selected_index(2);
             my_page().scan_button()->send_actions(ControlEvent::TouchUpInside);
             finish_transition();
             ASSERT_NE(dynamic_cast<scanViewController*>(root().top_screen()), nullptr);
         },
         true,
         [&] {
             EXPECT_EQ(root().top_screen(), &shell());
         }},
        {"tab page without a back control",
         [&] {
             ready();
             loads_before = loads();
         },
         false,
         [&] {
             EXPECT_EQ(root().stack().size(), 1u);
             EXPECT_EQ(root().presented_screen(), nullptr);
             EXPECT_EQ(loads(), loads_before);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(back_key(), c.handled);
        c.check();
    }
}

} // namespace
} // namespace vz
