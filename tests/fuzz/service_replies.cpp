// The service's JSON replies as the app reads them: the server time, the update check, the
// one-click sign-in exchange and the splash page's reply, each handled by the app's own screens
// (on scripted web views and device doubles). Input: one reply body, given to all four.
#include "AnsweringHttpClient.h"
#include "AppTestBed.h"
#include "FuzzCheck.h"
#include "base/AppFolders.h"
#include "base/ManualLoop.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/ServiceClient.h"
#include "shell/splashViewController.h"
#include "shell/tabBarController.h"
#include "web/ScriptedProcessPool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kHost = "http://127.0.0.1:9/";

struct Stage {
    vz::ManualLoop loop;
    vz::UiContext ui{loop, vz::Size{390, 844}};
    vz::test::AnsweringHttpClient http{loop};
    std::shared_ptr<vz::test::ScriptedProcessPool> pool =
        std::make_shared<vz::test::ScriptedProcessPool>(loop);
    std::unique_ptr<vz::test::AppTestBed> app;
    std::unique_ptr<vz::ServiceClient> service;

    Stage() {
        char root[] = "/tmp/verezod-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(root) != nullptr);
        const vz::AppFolders folders = vz::AppFolders::under(root);
        FUZZ_CHECK(folders.create());
        vz::AppFolders::set_current(folders);
        vz::test::AppTestBed::Options options{loop, ui, http, kHost, [this] { return pool; }, nullptr};
        app = std::make_unique<vz::test::AppTestBed>(std::move(options));
        settle();
        app->close_splash();
        service = std::make_unique<vz::ServiceClient>(http, kHost);
        // Sign-in goes through the kit once it has been set up.
        app->login_kit.complete_init();
        settle();
    }

    void settle() { loop.run_until_idle(); }

    // Back to the tab shell alone: alerts dismissed, pushed pages popped, toasts gone.
    void tidy_up() {
        vz::NavigationScreen* root = app->shell().navigation_screen();
        while (vz::Screen* presented = root->presented_screen()) {
            presented->dismiss(false);
            ui.finish_pending_transition();
            settle();
        }
        root->pop_to_root(false);
        ui.finish_pending_transition();
        loop.advance(2000);
        settle();
        http.forget_finished();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stage stage;
    const std::string body(reinterpret_cast<const char*>(data), size);
    vz::AppGlobals& globals = stage.app->delegate().globals();
    vz::tabBarController& shell = stage.app->shell();

    vz::tabBarController::get_start_time(*stage.service, globals, stage.loop);
    FUZZ_CHECK(stage.http.answer("client/get_time", 200, body));
    shell.check_update(true);
    FUZZ_CHECK(stage.http.answer("client/check_update", 200, body));
    shell.login_token_get_cookie("token");
    FUZZ_CHECK(stage.http.answer("client/onekey_login", 200, body));
    stage.settle();

    // A splash page of its own, as the launch makes it.
    auto splash = std::dynamic_pointer_cast<vz::splashViewController>(
        stage.ui.screens().instantiate(vz::splashViewController::kClassName));
    FUZZ_CHECK(splash != nullptr);
    splash->load_view_if_needed();
    FUZZ_CHECK(stage.http.answer("client/splash", 200, body));
    stage.settle();
    FUZZ_CHECK(splash->time() >= 0 && splash->time() <= vz::splashViewController::kLongestWaitSec);
    stage.loop.advance(1000);
    splash->onSkip();
    splash.reset();
    // A picture the reply named is cancelled with the page; whatever else waits is answered empty.
    while (stage.http.answer("", 404, "")) {
    }
    stage.tidy_up();
    return 0;
}
