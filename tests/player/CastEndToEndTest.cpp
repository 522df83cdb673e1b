#include "player/dlnaPanelController.h"

#include "CastStage.h"
#include "StandInService.h"
#include "TempDir.h"
#include "base/Log.h"
#include "downloads/bigFileData.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/upnp/UpnpTime.h"
#include "player/PlayerControlVC.h"
#include "player/SearchDeviceViewController.h"
#include "upnp/RendererLab.h"
#include "upnp/RendererProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace vz {
namespace {

constexpr const char* kFriendlyName = "TestTV";

// The app's cast path from the player to gmediarender in a network namespace: the cast button,
// the real renderer search, the panel, the local server and the stand-in service behind it.
class CastEndToEndTest : public testing::Test {
protected:
    struct Video {
        const char* name;
        std::string clip;
        long seconds;
        // One part is a stream cast through a one-part big file; more are a big file of the app's.
        int parts;
    };

    void SetUp() override {
        lab = std::make_unique<test::RendererLab>(kFriendlyName);
        if (lab->impossible()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *lab->impossible();
        }
        ASSERT_FALSE(lab->failure()) << *lab->failure();
        ASSERT_TRUE(test::make_cast_clip(first_clip, 60));
        ASSERT_TRUE(test::make_cast_clip(second_clip, 45));
    }

    // Serves the video from the stand-in service and makes it the player's, playing.
    void play(test::StandInService& service, test::CastStage& stage, const Video& video) {
        service.media().add_file("clip.webm", video.clip);
        const std::int64_t size = service.media().size("clip.webm").value_or(0);
        ASSERT_GT(size, 0);
        auto parts = service.media().split_even("clip.webm", video.parts);
        // The renderer's requests are served only from parts off this host's loopback: the
        // service is reached at our side's address.
        const std::string service_base = "http://" + std::string(test::RendererLab::kOurAddress) + ":" +
                                         std::to_string(service.server().port());
        ASSERT_TRUE(parts);
        part_paths.clear();
        std::vector<partFileData> records;
        for (const auto& part : *parts) {
            const std::string cookie = "part=" + std::to_string(records.size());
            service.media().require_cookie("clip.webm", records.size(), cookie);
            records.push_back(partFileData::initWithUrl(service_base + part.path, cookie, part.size));
            part_paths.push_back(part.path);
        }
        std::string url = records.front().url;
        std::string cookie = records.front().cookie;
        key = bigFileData::key_for(size, url);
        if (video.parts > 1) {
            auto bigFile = bigFileData::initWithFullSize(size, records, false);
            key = bigFile.key();
            url = stage.server->addBigFile(std::move(bigFile));
            cookie.clear();
        }
        stage.player->setViewModel(url, "clip.webm", false, cookie, "", size);
        stage.open(MediaPlaybackState::Playing);
    }

    // The cast button, the renderer picked once the search has listed it, and the panel on screen.
    std::shared_ptr<dlnaPanelController> cast(test::CastStage& stage) {
        stage.controls().castEntry().dlnaButton().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        SearchDeviceViewController* search = stage.search_screen();
        EXPECT_TRUE(search);
        if (!search) {
            return nullptr;
        }
        auto row_of = [&]() -> std::optional<std::size_t> {
            for (std::size_t row = 0; row < search->baseV().number_of_rows(0); ++row) {
                TableViewCell* cell = search->baseV().cell_at({0, row});
                if (cell && cell->text_label().text() == kFriendlyName) {
                    return row;
                }
            }
            return std::nullopt;
        };
        if (!stage.bed.loop.pump_with_time_until([&] { return row_of().has_value(); }, 50,
                                                 std::chrono::seconds(15))) {
            ADD_FAILURE() << "the renderer is not listed: " << lab->renderer_log();
            return nullptr;
        }
        search->did_select_row(search->baseV(), {0, *row_of()});
        if (!stage.bed.loop.pump_with_time_until([&] { return stage.panel() && stage.panel()->is_visible(); },
                                                 50, std::chrono::seconds(5))) {
            ADD_FAILURE() << "no cast panel";
            return nullptr;
        }
        return stage.panel();
    }

    [[nodiscard]] std::string expected_url(const test::CastStage& stage) const {
        return "http://" + std::string(test::RendererLab::kOurAddress) + ":" +
               std::to_string(stage.server->port()) + "/" + key;
    }

    test::TempDir dir;
    const std::string first_clip = dir.file("first.webm");
    const std::string second_clip = dir.file("second.webm");
    std::unique_ptr<test::RendererLab> lab;
    std::string key;
    std::vector<std::string> part_paths;
};

TEST_F(CastEndToEndTest, CastsTwoVideosInARowAndAStopBeforeTheRendererAnswersStopsIt) {
    // The second video is of another length than the first, and is cast after Back while the
    // renderer still plays the first.
    const std::vector<Video> videos{
        {"a stream", first_clip, 60, 1},
        {"a big file", second_clip, 45, 3},
    };
    for (const Video& video : videos) {
        SCOPED_TRACE(video.name);
        // Started after the lab, so that it listens in our side's namespace.
        test::StandInService service({}, vz::service::ServiceServer::Listen::Any);
        test::CastStage stage(false, 1, lab->our_interface());
        play(service, stage, video);
        const auto panel = cast(stage);
        ASSERT_TRUE(panel);
        const auto renderer = stage.dlna->control().renderer();
        ASSERT_TRUE(renderer);
        test::RendererProbe probe(stage.bed.loop, *stage.http);

        // The renderer fetches the local server's Wi-Fi address of the key, and plays.
        const std::string url = expected_url(stage);
        EXPECT_EQ(panel->castUrl(), url);
        // The renderer may still be playing the video before while the new cast stops it and hands
        // it the new address.
        EXPECT_TRUE(stage.bed.loop.pump_until([&] {
            return probe.ask(*renderer, "GetMediaInfo")["CurrentURI"] == url;
        })) << probe.ask(*renderer, "GetMediaInfo")["CurrentURI"];
        ASSERT_TRUE(probe.reaches_state(*renderer, "PLAYING")) << lab->renderer_log();
        const std::string length = strprintf("%02ld:%02ld", video.seconds / 60, video.seconds % 60);

        // The labels and the slider follow the poll. Until the new track runs, a renderer may still
        // answer for the one it played before, so the poll is judged once the renderer is under way.
        Slider& slider = panel->progressBar();
        auto follows = [&](const std::function<bool()>& condition) {
            return stage.bed.loop.pump_with_time_until(condition, 50, std::chrono::seconds(15));
        };
        auto position = [&]() -> long {
            auto info = probe.ask(*renderer, "GetPositionInfo");
            return info["TrackURI"] == url ? upnp::parse_upnp_time(info["RelTime"]) : -1;
        };
        ASSERT_TRUE(follows([&] { return position() >= 1; })) << lab->renderer_log();
        // A renderer may name the new address while it still plays the video before; the length it
        // tells is that of what it plays.
        EXPECT_TRUE(follows([&] {
            return upnp::parse_upnp_time(probe.ask(*renderer, "GetPositionInfo")["TrackDuration"]) ==
                   video.seconds;
        })) << "the renderer plays another video";
        ASSERT_TRUE(follows([&] {
            return slider.value() >= 1 && std::lround(slider.maximum_value()) == video.seconds;
        })) << "maximum "
            << slider.maximum_value();
        EXPECT_EQ(panel->videoDurationLabel().text(), length);
        EXPECT_NE(panel->videoTimeLabel().text(), "00:00");

        panel->btnPlayPause().send_actions(ControlEvent::TouchUpInside);
        EXPECT_TRUE(probe.reaches_state(*renderer, "PAUSED_PLAYBACK"));
        panel->btnPlayPause().send_actions(ControlEvent::TouchUpInside);
        EXPECT_TRUE(probe.reaches_state(*renderer, "PLAYING"));

        const long before_jump = position();
        ASSERT_GE(before_jump, 1);
        panel->btnVideoGo().send_actions(ControlEvent::TouchUpInside);
        EXPECT_TRUE(follows([&] {
            return position() >= before_jump + 9 && slider.value() >= before_jump + 9;
        })) << before_jump
            << " " << slider.value();

        const int base = stage.dlna->control().volume_base();
        panel->btnVolumePlus().send_actions(ControlEvent::TouchUpInside);
        const std::string wanted = std::to_string(std::min(100, base + 5));
        EXPECT_TRUE(follows([&] { return probe.ask(*renderer, "GetVolume")["CurrentVolume"] == wanted; }));

        // The slider shows the value it was given at once, so ask the renderer. Its Play and Seek
        // leave together and may be handled in either order: wait for both answers.
        slider.set_value(20);
        slider.send_actions(ControlEvent::ValueChanged);
        EXPECT_TRUE(follows([&] { return stage.control_http.unfinished() == 0 && position() >= 20; }));
        for (const auto& path : part_paths) {
            EXPECT_GT(service.media().request_count(path), 0) << path;
        }

        // Back leaves the renderer playing, and the player comes back.
        panel->btnBackView().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get());
        EXPECT_TRUE(probe.reaches_state(*renderer, "PLAYING"));
    }

    // Stop pressed while the renderer's answer to the new address has not reached the app: nothing
    // of the start may play the video again after it.
    test::StandInService service({}, vz::service::ServiceServer::Listen::Any);
    test::CastStage stage(false, 1, lab->our_interface());
    play(service, stage, videos.front());
    stage.control_http.hold_completions([](const http::Request& request) {
        return std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
            return header.first == "SOAPAction" &&
                   header.second.find("#SetAVTransportURI\"") != std::string::npos;
        });
    });
    const auto panel = cast(stage);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(
        stage.bed.loop.pump_until([&] { return stage.control_http.held() == 1; }, std::chrono::seconds(10)))
        << lab->renderer_log();
    panel->btnStopDlna().send_actions(ControlEvent::TouchUpInside);
    stage.finish_transition();
    EXPECT_EQ(stage.navigation->top_screen(), stage.player.get());
    stage.control_http.release_held();
    ASSERT_TRUE(stage.bed.loop.pump_until([&] { return stage.control_http.unfinished() == 0; },
                                          std::chrono::seconds(10)));
    const auto renderer = stage.dlna->control().renderer();
    ASSERT_TRUE(renderer);
    test::RendererProbe probe(stage.bed.loop, *stage.http);
    EXPECT_EQ(probe.ask(*renderer, "GetMediaInfo")["CurrentURI"], expected_url(stage));
    EXPECT_TRUE(probe.reaches_state(*renderer, "STOPPED")) << lab->renderer_log();
}

} // namespace
} // namespace vz
