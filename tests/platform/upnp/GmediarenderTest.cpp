/*
 * Runs the DLNA control point against a real renderer process inside a network-namespace lab,
 * first finding it by search and then driving a full cast: play, seek, pause, volume and stop. The
 * lab gives our side and the renderer separate addresses. SetUp points the control point at the
 * lab's interface, and a RendererProbe reads the renderer's transport state apart from the control
 * point. A MediaOrigin hosts the remote stream, and the local web server relays it to the renderer
 * as a one-part big file, so a GET at the origin shows the renderer fetched the play URL.
 */
#include "platform/upnp/DlnaControlPoint.h"

#include "TempDir.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/bigFileData.h"
#include "downloads/partFileData.h"
#include "downloads/webServer.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/EmbeddedServer.h"
#include "platform/upnp/SoapMessage.h"
#include "upnp/NetworkNamespace.h"
#include "upnp/RendererLab.h"
#include "upnp/RendererProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vz::upnp {
namespace {

constexpr const char* kFriendlyName = "TestTV";

// Collects what the control point reports: the newest renderer list, the number of finished
// searches, the last relative position and the last volume. The position is atomic and the volume
// sits behind the mutex, because tests poll them while answers may still be arriving.
class Listener final : public DlnaListener {
public:
    void on_renderers(const std::vector<RendererDescription>& renderers) override { latest = renderers; }
    void on_search_end() override { ++ends; }
    void on_position(long rel_time, long, const std::string&) override { position = rel_time; }
    void on_volume(const std::string& current_volume) override {
        const std::lock_guard lock(mutex);
        volume = current_volume;
    }

    [[nodiscard]] std::optional<RendererDescription> find(const std::string& name) const {
        for (const auto& renderer : latest) {
            if (renderer.friendly_name == name) {
                return renderer;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] std::string last_volume() {
        const std::lock_guard lock(mutex);
        return volume;
    }

    std::vector<RendererDescription> latest;
    int ends{0};
    // Starts at -2, below the -1 that stands for an unreadable time, so before any answer arrives
    // the position never meets a target.
    std::atomic<long> position{-2};
    std::mutex mutex;
    std::string volume;
};

// The remote origin of a stream: one file with byte ranges, counting the GETs. It is reached at
// our side's address, as parts on loopback are never fetched for the renderer.
class MediaOrigin {
public:
    explicit MediaOrigin(std::string bytes) : m_bytes(std::move(bytes)) {
        m_server = http::make_embedded_server(
            http::ServerOptions{}, [this](const http::ServerRequest& request) { return serve(request); });
        auto started = m_server->start(0);
        EXPECT_TRUE(started.has_value());
    }
    ~MediaOrigin() { m_server->stop(); }

    [[nodiscard]] std::string url() const {
        return "http://" + std::string(test::RendererLab::kOurAddress) + ":" +
               std::to_string(m_server->port()) + "/clip.webm";
    }
    [[nodiscard]] int gets() const { return m_gets.load(); }
    [[nodiscard]] std::int64_t size() const { return static_cast<std::int64_t>(m_bytes.size()); }

private:
    // Serves the whole file with status 200, or a byte range with 206 and a Content-Range header.
    // For a 1000-byte file, Range bytes=100-199 returns bytes 100 to 199 labelled 100-199/1000,
    // and bytes=100- runs on to byte 999. bytes=1200- puts first past last and gets 416. HEAD gets
    // the same headers with an empty body, and only GETs are counted.
    http::ServerResponse serve(const http::ServerRequest& request) {
        if (request.method == "GET") {
            ++m_gets;
        }
        const auto size = static_cast<long long>(m_bytes.size());
        long long first = 0;
        long long last = size - 1;
        const std::string range = request.header("Range").value_or("");
        const bool ranged = range.rfind("bytes=", 0) == 0;
        if (ranged) {
            const auto dash = range.find('-');
            first = std::atoll(range.substr(6, dash - 6).c_str());
            if (dash != std::string::npos && dash + 1 < range.size()) {
                last = std::min(last, std::atoll(range.substr(dash + 1).c_str()));
            }
            if (first > last) {
                return http::ServerResponse::text(416, "");
            }
        }
        http::ServerResponse response;
        response.status = ranged ? 206 : 200;
        response.headers = {{"Content-Type", "video/webm"}, {"Accept-Ranges", "bytes"}};
        if (ranged) {
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                               std::to_string(last) + "/" +
                                                               std::to_string(size));
        }
        response.body = request.method == "HEAD" ? "" : m_bytes.substr(first, last - first + 1);
        return response;
    }

    std::string m_bytes;
    std::atomic<int> m_gets{0};
    std::unique_ptr<http::EmbeddedServer> m_server;
};

class GmediarenderTest : public testing::Test {
protected:
    // Skips the test where the host cannot create network namespaces, and fails it when the lab
    // could not be built. The interface variable is set before the HTTP client, the probe and the
    // control point are created.
    void SetUp() override {
        lab = std::make_unique<test::RendererLab>(kFriendlyName);
        if (lab->impossible()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *lab->impossible();
        }
        ASSERT_FALSE(lab->failure()) << *lab->failure();
        ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", lab->our_interface().c_str(), 1), 0);
        http = std::make_unique<http::CurlHttpClient>(loop);
        probe = std::make_unique<test::RendererProbe>(loop, *http);
        control = std::make_shared<DlnaControlPoint>(loop, *http);
        control->set_listener(listener);
    }

    // Tears down in reverse order. The control point and the probe were built on *http, so they go
    // before it, and the variable is removed before the lab is destroyed.
    void TearDown() override {
        control.reset();
        probe.reset();
        http.reset();
        ::unsetenv("VEREZOD_WIFI_IFACE");
        lab.reset();
    }

    // Searches until the renderer is listed; the search's 5 s run in real time.
    std::optional<RendererDescription> find_renderer() {
        // Pumps until the renderer is listed or the search reports its end, whichever comes first,
        // with 10 s as the outer bound. If the renderer never appeared, the result is nullopt.
        control->search();
        loop.pump_with_time_until(
            [&] { return listener->find(kFriendlyName).has_value() || listener->ends > 0; }, 50,
            std::chrono::seconds(10));
        return listener->find(kFriendlyName);
    }

    std::string transport_state(const RendererDescription& renderer) {
        return probe->transport_state(renderer);
    }
    bool reaches_state(const RendererDescription& renderer, const std::string& wanted) {
        return probe->reaches_state(renderer, wanted);
    }

    // Polls the position every 100 ms, at most for ten seconds.
    bool position_reaches(long seconds) {
        // Each poll sends one GetPositionInfo and then sleeps 100 ms of real time, so the
        // renderer's clock moves between questions. Answers arrive through on_position.
        return loop.pump_until(
            [&] {
                control->control().get_position_info();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return listener->position.load() >= seconds;
            },
            std::chrono::seconds(10));
    }

    std::unique_ptr<test::RendererLab> lab;
    ManualLoop loop;
    std::unique_ptr<http::CurlHttpClient> http;
    std::unique_ptr<test::RendererProbe> probe;
    std::shared_ptr<DlnaControlPoint> control;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(GmediarenderTest, IsFoundWithinTheSearchAndGoneOnceItStops) {
    const auto renderer = find_renderer();
    ASSERT_TRUE(renderer) << lab->renderer_log();
    EXPECT_EQ(listener->ends, 0);
    EXPECT_EQ(renderer->model_name, "gmediarender");
    EXPECT_EQ(renderer->location,
              std::string("http://") + test::RendererLab::kRendererAddress + ":49494/description.xml");
    EXPECT_EQ(renderer->av_transport_control_url, std::string("http://") +
                                                      test::RendererLab::kRendererAddress +
                                                      ":49494/upnp/control/rendertransport1");
    EXPECT_EQ(renderer->rendering_control_control_url, std::string("http://") +
                                                           test::RendererLab::kRendererAddress +
                                                           ":49494/upnp/control/rendercontrol1");

    // The renderer says byebye as it stops. Virtual time stands still meanwhile, so the search
    // window is still open when the datagram arrives. Multicast may still lose it, so a fresh
    // search must not list the renderer either.
    lab->stop_renderer();
    (void)loop.pump_until([&] { return !listener->find(kFriendlyName); }, std::chrono::seconds(5));
    // This search ends when its window closes. The pump advances virtual time until on_search_end
    // fires, with 15 s as the bound, and the stopped renderer must not appear in the list.
    control->search();
    ASSERT_TRUE(loop.pump_with_time_until([&] { return listener->ends > 0; }, 50, std::chrono::seconds(15)));
    EXPECT_FALSE(listener->find(kFriendlyName));
    EXPECT_EQ(listener->ends, 1);
}

TEST_F(GmediarenderTest, PlaysSeeksPausesSetsTheVolumeAndStops) {
    test::TempDir dir;
    const std::string media = dir.file("clip.webm");
    ASSERT_TRUE(test::make_cast_clip(media));
    MediaOrigin origin(test::read_file(media));
    // The way the cast panel hands a remote stream over: as a one-part big file on the local
    // server, whose Wi-Fi URL the renderer fetches.
    test::ScopedAppFolders folders;
    webServer::Options server_options;
    server_options.first_port = 0;
    // A first port of 0 leaves the server free to take any port. The big file has the origin's
    // full size and one part covering all of it, fetched from the origin URL.
    const auto local_server = webServer::init(loop, server_options);
    ASSERT_TRUE(local_server->started());
    const std::string play_url = local_server->addBigFileForPublicUrl(bigFileData::initWithFullSize(
        origin.size(), {partFileData::initWithUrl(origin.url(), "session=1", origin.size())}, false));
    // The renderer lives in another namespace, so the play URL has to carry our lab address rather
    // than loopback.
    ASSERT_EQ(play_url.rfind(std::string("http://") + test::RendererLab::kOurAddress + ":", 0), 0u)
        << play_url;

    const auto renderer = find_renderer();
    ASSERT_TRUE(renderer) << lab->renderer_log();
    control->control().choose_renderer(*renderer);
    control->control().set_play_url(play_url);
    control->control().set_media_type("2");
    control->control().start();
    // The origin sees a fetch only when the renderer's GET has reached the local server.
    ASSERT_TRUE(loop.pump_with_time_until([&] { return origin.gets() > 0; }, 50, std::chrono::seconds(10)))
        << lab->renderer_log();
    // The state comes from the probe, not from the control point, so it is the renderer's own
    // report.
    ASSERT_TRUE(reaches_state(*renderer, "PLAYING")) << lab->renderer_log();

    // A renderer takes seeks once its pipeline runs: wait for the first second to pass, then
    // seek to where playing alone could not have got within the polls' bound.
    EXPECT_TRUE(position_reaches(1));
    // Playing alone would reach only about 11 s within the next 10 s of polling, so reaching 20 s
    // proves that the seek took effect.
    control->control().seek(20);
    EXPECT_TRUE(position_reaches(20)) << "position " << listener->position.load();

    control->control().pause();
    EXPECT_TRUE(reaches_state(*renderer, "PAUSED_PLAYBACK"));

    // From a base of 40, a step of 5 should make the renderer report 45. The loop asks GetVolume
    // again every 100 ms until it does.
    control->control().set_volume_base(40);
    control->control().step_volume(5);
    EXPECT_TRUE(loop.pump_until(
        [&] {
            control->control().get_volume();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return listener->last_volume() == "45";
        },
        std::chrono::seconds(10)))
        << "volume " << listener->last_volume();

    control->control().stop();
    EXPECT_TRUE(reaches_state(*renderer, "STOPPED"));
}

} // namespace
} // namespace vz::upnp
