#pragma once

#include "TempDir.h"
#include "UiTestBed.h"
#include "downloads/webServer.h"
#include "platform/device/HeadlessDeviceMotion.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "player/PlayerDevices.h"
#include "player/PlayerVC.h"
#include "player/RecordingHttpClient.h"
#include "player/ScriptedPlayerEngine.h"
#include "player/SearchDeviceViewController.h"
#include "player/dlnaPanelController.h"
#include "upnp/CountingHttpClient.h"
#include "upnp/FakeRenderer.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vz::test {

// The player pushed over a home screen on an engine double, with the app's shared control point
// on curl, a local server on a free port whose Wi-Fi address is loopback, the cast panel
// registered as the app registers it, and a scripted renderer chosen.
struct CastStage {
    ScopedAppFolders folders;
    UiTestBed bed;
    RecordingHttpClient service_http;
    ScriptedEngineFactory engines;
    HeadlessDeviceMotion motion;
    TempDir photos;
    PlayerDevices devices{bed.loop, photos.path()};
    std::vector<std::string> codes;
    FakeRenderer renderer;
    std::unique_ptr<http::CurlHttpClient> http = std::make_unique<http::CurlHttpClient>(bed.loop);
    // The control point's side of the client, so that a test can wait for its answers.
    CountingHttpClient control_http{bed.loop, *http};
    std::shared_ptr<upnp::DlnaControlPoint> dlna;
    std::shared_ptr<webServer> server;
    std::shared_ptr<Screen> home = std::make_shared<Screen>(bed.ui, "home");
    std::shared_ptr<NavigationScreen> navigation =
        std::make_shared<NavigationScreen>(bed.ui, "navigationViewController", home);
    std::shared_ptr<PlayerVC> player;

    // Answers the renderer holds on purpose come within this however busy the machine is.
    static upnp::DlnaControlPoint::Options patient_control() {
        upnp::DlnaControlPoint::Options options;
        options.control.timeout = std::chrono::minutes(1);
        options.control.uri_timeout = std::chrono::minutes(1);
        return options;
    }

    explicit CastStage(bool isIpad, std::int64_t size = 1000, const std::string& wifi_interface = "lo",
                       bool motion_available = true,
                       const upnp::DlnaControlPoint::Options& control = patient_control())
        : motion(bed.loop, motion_available) {
        ::setenv("VEREZOD_WIFI_IFACE", wifi_interface.c_str(), 1);
        dlna = std::make_shared<upnp::DlnaControlPoint>(bed.loop, control_http, control);
        upnp::DlnaControlPoint::set_shared(dlna);
        webServer::Options options;
        options.first_port = 0;
        server = webServer::init(bed.loop, options);
        bed.ui.screens().register_screen(dlnaPanelController::kClassName, [this, isIpad](UiContext& context) {
            return std::make_shared<dlnaPanelController>(context,
                                                         dlnaPanelController::Services{isIpad, server});
        });
        auto description = upnp::RendererDescription::parse(
            FakeRenderer::description("TestTV"), "uuid:tv::urn:schemas-upnp-org:service:AVTransport:1",
            renderer.url("/description.xml"));
        if (description) {
            dlna->control().choose_renderer(*description);
        }
        bed.window().set_root_screen(navigation);
        PlayerControlVC::Services controls = devices.controls_services(isIpad);
        controls.forceOrientationSet = [this](int code, Screen* screen) {
            codes.push_back(std::to_string(code) + " " + (screen ? screen->class_name() : "none"));
        };
        controls.motion = &motion;
        player = std::make_shared<PlayerVC>(bed.ui, PlayerVC::Services{bed.loop, service_http,
                                                                       "http://127.0.0.1:7080/",
                                                                       engines.factory(), controls});
        player->setViewModel("http://127.0.0.1:9/video/clip.mp4", "clip.mp4", false, "sid=7", "", size);
        bed.settle();
    }
    ~CastStage() {
        bed.window().teardown();
        upnp::DlnaControlPoint::set_shared(nullptr);
        ::unsetenv("VEREZOD_WIFI_IFACE");
    }
    CastStage(const CastStage&) = delete;
    CastStage& operator=(const CastStage&) = delete;

    ScriptedPlayerEngine& engine() { return engines.last(); }
    PlayerControlVC& controls() { return *player->controlVC(); }
    // Pushes the player and lets the engine reach the state.
    void open(MediaPlaybackState state) {
        navigation->push(player, true);
        engine().state = state;
        engine().send(MediaEventKind::StateChanged);
        finish_transition();
    }
    void finish_transition() {
        bed.settle();
        bed.advance(UiContext::kTransitionMs);
        bed.settle();
    }
    // The cast panel on top of the stack, if it is there.
    std::shared_ptr<dlnaPanelController> panel() const {
        return navigation->stack().empty()
                   ? nullptr
                   : std::dynamic_pointer_cast<dlnaPanelController>(navigation->stack().back());
    }
    // The renderer search that the cast button presents, if it is on screen.
    SearchDeviceViewController* search_screen() const {
        auto* sheet = dynamic_cast<NavigationScreen*>(navigation->presented_screen());
        return sheet && !sheet->stack().empty()
                   ? dynamic_cast<SearchDeviceViewController*>(sheet->stack().front().get())
                   : nullptr;
    }
    // Waits (in real time, for the renderer's answers) until it has received the action so often.
    bool received(const std::string& action, std::size_t times = 1) {
        return bed.loop.pump_until([&] { return count(action) >= times; });
    }
    [[nodiscard]] std::size_t count(const std::string& action) const {
        std::size_t n = 0;
        for (const auto& name : renderer.actions()) {
            n += name == action ? 1 : 0;
        }
        return n;
    }
    // The body of the last request for the action.
    [[nodiscard]] std::string last_body(const std::string& action) const {
        std::string body;
        for (const auto& request : renderer.requests()) {
            if (request.soap_action.find("#" + action + "\"") != std::string::npos) {
                body = request.body;
            }
        }
        return body;
    }
};

} // namespace vz::test
