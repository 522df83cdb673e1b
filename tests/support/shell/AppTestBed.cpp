/*
 * Builds the app the way launch does, on headless device doubles. It creates the delegate with its
 * services, launches it, installs the root screens and then marks the app active. Optional pieces
 * in Options fall back to the bed's own doubles or to the player's default engine factory.
 * Teardown finishes any pending screen transition before closing the window, and close_splash
 * drives the splash page's skip path.
 */
#include "AppTestBed.h"

#include "base/AppFolders.h"
#include "downloads/webServer.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Window.h"
#include "player/MediaPlayerEngine.h"
#include "shell/AppDelegate.h"
#include "shell/AppScreens.h"
#include "shell/SecondViewController.h"
#include "shell/splashViewController.h"
#include "shell/tabBarController.h"

namespace vz::test {

// Members are built in declaration order. reachability, pasteboard and login_kit come before
// m_options, so they read the parameter, which is not yet moved from. m_album and m_downloader
// come after it and read m_options.
AppTestBed::AppTestBed(Options options)
    : reachability(options.loop, options.reachability_status),
      pasteboard(options.loop),
      login_kit(options.loop),
      m_options(std::move(options)),
      m_album(std::make_unique<FolderPhotoAlbum>(m_options.loop, AppFolders::current().documents + "/Photos")),
      m_downloader(m_options.loop, m_options.http) {
    EventLoop& loop = m_options.loop;
    m_delegate = std::make_shared<AppDelegate>(AppDelegate::Services{
        loop,
        statistics,
        device,
        audio_session,
        background_tasks,
        m_options.orientation_service ? *m_options.orientation_service : orientation,
        [](const std::string&) {}, // fatal-signal handlers stay out of test programs
        m_options.make_process_pool,
        [&loop] {
            webServer::Options server_options;
            server_options.first_port = 0;
            return webServer::init(loop, std::move(server_options));
        },
        m_options.main_host,
        "0123456789",
        "9876543210",
        AppFolders::current().library,
        &pasteboard,
    });
    // The delegate is attached before finish_launching so the launch reaches it.
    lifecycle.set_delegate(m_delegate);
    lifecycle.finish_launching(m_options.launch_options);
    orientation.set_window(&m_options.ui.window());
    PlayerEngineFactory make_engine =
        m_options.make_player_engine ? m_options.make_player_engine : MediaPlayerEngine::factory(loop);
    m_shell = AppScreens::install(
        m_options.ui,
        AppScreens::Services{*m_delegate, m_downloader, statistics, sounds, audio_session, m_options.open_audio_player,
                             m_options.service_http ? *m_options.service_http : m_options.http, make_engine,
                             device_screen, volume, *m_album, &reachability, &url_opener,
                             nullptr, m_options.login_kit ? m_options.login_kit : &login_kit});
    // Activation comes last, after the screens exist.
    lifecycle.become_active();
}

AppTestBed::~AppTestBed() {
    // A screen still leaving in a transition goes now, while the services it uses are here.
    m_options.ui.finish_pending_transition();
    m_options.ui.window().teardown();
}

SecondViewController& AppTestBed::page() {
    return m_shell->download_page();
}

} // namespace vz::test

namespace vz::test {

void AppTestBed::close_splash() {
    auto* navigation = m_shell->navigation_screen();
    if (!navigation) {
        return;
    }
    // Only the first splash in the stack is skipped.
    for (const auto& screen : navigation->stack()) {
        if (auto* splash = dynamic_cast<splashViewController*>(screen.get())) {
            splash->onSkip();
            break;
        }
    }
    // Runs even when no splash was found, so the screen stack has settled when this returns.
    m_options.ui.finish_pending_transition();
}

} // namespace vz::test
