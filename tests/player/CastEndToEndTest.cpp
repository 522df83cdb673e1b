#include "player/dlnaPanelController.h"

#include "CastStage.h"
#include "StandInService.h"
#include "TempDir.h"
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
    void SetUp() override {
        lab = std::make_unique<test::RendererLab>(kFriendlyName);
        if (lab->impossible()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *lab->impossible();
        }
        ASSERT_FALSE(lab->failure()) << *lab->failure();
        ASSERT_TRUE(test::make_cast_clip(clip));
    }

    test::TempDir dir;
    const std::string clip = dir.file("clip.webm");
    std::unique_ptr<test::RendererLab> lab;
};

TEST_F(CastEndToEndTest, CastsAStreamAndABigFileFromThePlayerAndControlsThem) {
    enum class Video { Stream, BigFile };
    for (const Video video : {Video::Stream, Video::BigFile}) {
        SCOPED_TRACE(video == Video::Stream ? "stream" : "big file");
        // Started after the lab, so that it listens in our side's namespace. The renderer's
        // requests are served only from parts off this host's loopback: the service is reached
        // at our side's address.
        test::StandInService service({}, vz::service::ServiceServer::Listen::Any);
        const std::string service_base = "http://" + std::string(test::RendererLab::kOurAddress) + ":" +
                                         std::to_string(service.server().port());
        service.media().add_file("clip.webm", clip);
        const std::int64_t size = service.media().size("clip.webm").value_or(0);
        ASSERT_GT(size, 0);
        const int part_count = video == Video::Stream ? 1 : 3;
        auto parts = service.media().split_even("clip.webm", part_count);
        ASSERT_TRUE(parts);
        std::vector<partFileData> records;
        for (const auto& part : *parts) {
            const std::string cookie = "part=" + std::to_string(records.size());
            service.media().require_cookie("clip.webm", records.size(), cookie);
            records.push_back(partFileData::initWithUrl(service_base + part.path, cookie, part.size));
        }

        test::CastStage stage(false, size, lab->our_interface());
        std::string url = records.front().url;
        std::string cookie = records.front().cookie;
        std::string key = bigFileData::key_for(size, url);
        if (video == Video::BigFile) {
            auto bigFile = bigFileData::initWithFullSize(size, records, false);
            key = bigFile.key();
            url = stage.server->addBigFile(std::move(bigFile));
            cookie.clear();
        }
        stage.player->setViewModel(url, "clip.webm", false, cookie, "", size);
        stage.open(MediaPlaybackState::Playing);

        // Cast, and pick the renderer once the search has listed it.
        stage.controls().castEntry().dlnaButton().send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        SearchDeviceViewController* search = stage.search_screen();
        ASSERT_TRUE(search);
        auto row_of = [&]() -> std::optional<std::size_t> {
            for (std::size_t row = 0; row < search->baseV().number_of_rows(0); ++row) {
                TableViewCell* cell = search->baseV().cell_at({0, row});
                if (cell && cell->text_label().text() == kFriendlyName) {
                    return row;
                }
            }
            return std::nullopt;
        };
        ASSERT_TRUE(stage.bed.loop.pump_with_time_until([&] { return row_of().has_value(); }, 50,
                                                        std::chrono::seconds(15)))
            << lab->renderer_log();
        search->did_select_row(search->baseV(), {0, *row_of()});
        ASSERT_TRUE(stage.bed.loop.pump_with_time_until(
            [&] { return stage.panel() && stage.panel()->is_visible(); }, 50, std::chrono::seconds(5)));
        const auto panel = stage.panel();
        const auto renderer = stage.dlna->control().renderer();
        ASSERT_TRUE(renderer);
        test::RendererProbe probe(stage.bed.loop, *stage.http);

        // The renderer fetches the local server's Wi-Fi address of the key, and plays.
        const std::string expected_url = "http://" + std::string(test::RendererLab::kOurAddress) + ":" +
                                         std::to_string(stage.server->port()) + "/" + key;
        EXPECT_EQ(panel->castUrl(), expected_url);
        ASSERT_TRUE(probe.reaches_state(*renderer, "PLAYING")) << lab->renderer_log();
        EXPECT_EQ(probe.ask(*renderer, "GetMediaInfo")["CurrentURI"], expected_url);

        // The labels and the slider follow the poll. Until the new track runs, a renderer may still
        // answer for the one it played before, so the poll is judged once the renderer is under way.
        Slider& slider = panel->progressBar();
        auto follows = [&](const std::function<bool()>& condition) {
            return stage.bed.loop.pump_with_time_until(condition, 50, std::chrono::seconds(15));
        };
        auto position = [&]() -> long {
            auto info = probe.ask(*renderer, "GetPositionInfo");
            return info["TrackURI"] == expected_url ? upnp::parse_upnp_time(info["RelTime"]) : -1;
        };
        ASSERT_TRUE(follows([&] { return position() >= 1; })) << lab->renderer_log();
        ASSERT_TRUE(follows([&] { return slider.maximum_value() > 0 && slider.value() >= 1; }));
        EXPECT_NEAR(slider.maximum_value(), 30, 1);
        EXPECT_EQ(panel->videoDurationLabel().text(), "00:30");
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
        // leave together and may be handled in either order: wait for both answers, or a late Play
        // could undo the Stop below.
        slider.set_value(20);
        slider.send_actions(ControlEvent::ValueChanged);
        EXPECT_TRUE(follows([&] { return stage.control_http.unfinished() == 0 && position() >= 20; }));
        for (const auto& part : *parts) {
            EXPECT_GT(service.media().request_count(part.path), 0) << part.path;
        }

        // Back leaves the renderer playing; Stop stops it. Either way the player comes back.
        const bool stop = video == Video::BigFile;
        (stop ? panel->btnStopDlna() : panel->btnBackView()).send_actions(ControlEvent::TouchUpInside);
        stage.finish_transition();
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get());
        EXPECT_TRUE(probe.reaches_state(*renderer, stop ? "STOPPED" : "PLAYING"));
        if (!stop) {
            probe.ask(*renderer, "Stop");
            EXPECT_TRUE(probe.reaches_state(*renderer, "STOPPED"));
        }
    }
}

} // namespace
} // namespace vz
