#include "platform/media/MediaPlayer.h"

#include "TempDir.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"
#include "media/MediaFixtures.h"
#include "Origin.h"
#include "media/MediaTestServer.h"
#include "platform/media/MediaLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

// SDL keeps its audio subsystem until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}

namespace vz {
namespace {

using namespace std::chrono_literals;

constexpr int kMediaSeconds = 4;

// Width and height from a PNG's header chunk.
std::optional<MediaSize> png_size(const std::string& png) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    if (png.size() < 24 || png.compare(0, signature.size(), signature) != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    return MediaSize{static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

class MediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No sound card on build machines: SDL's dummy device plays in real time into nowhere, unless
        // the environment names another driver.
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        s_folder = std::make_unique<test::TempDir>();
        s_media = std::make_unique<test::TestMedia>(s_folder->path(), kMediaSeconds);
    }
    static void TearDownTestSuite() {
        s_media.reset();
        s_folder.reset();
    }

    std::unique_ptr<MediaPlayer> make_player(const std::string& content) {
        auto player = std::make_unique<MediaPlayer>(m_loop, content);
        const std::uint64_t id = player->id();
        player->on_event = [this, id](const MediaEvent& event) {
            EXPECT_EQ(event.sender, id);
            m_events.push_back(event);
        };
        return player;
    }

    [[nodiscard]] int count(MediaEventKind kind) const {
        int total = 0;
        for (const MediaEvent& event : m_events) {
            total += event.kind == kind ? 1 : 0;
        }
        return total;
    }
    bool wait_for(MediaEventKind kind, int times = 1) {
        return m_loop.pump_until([&] { return count(kind) >= times; }, 20s);
    }
    // Polls a condition on state that changes without posting to the loop.
    bool poll_until(const std::function<bool()>& condition) {
        return m_loop.pump_with_time_until(condition, 20, 20s);
    }
    // Runs the loop for a while without waiting for anything in particular.
    void pump_for(std::chrono::milliseconds span) {
        (void)m_loop.pump_until([] { return false; }, span); // the deadline is the point
    }
    [[nodiscard]] std::optional<int> finish_reason() const {
        for (const MediaEvent& event : m_events) {
            if (event.kind == MediaEventKind::Finished) {
                return event.reason;
            }
        }
        return std::nullopt;
    }

    static std::unique_ptr<test::TempDir> s_folder;
    // Shared by the tests of one run; each file is made when a test first asks for it.
    static std::unique_ptr<test::TestMedia> s_media;

    ManualLoop m_loop;
    test::ScopedAppFolders m_folders;
    test::TempDir m_dir;
    std::vector<MediaEvent> m_events;
};

std::unique_ptr<test::TempDir> MediaPlayerTest::s_folder;
std::unique_ptr<test::TestMedia> MediaPlayerTest::s_media;

TEST_F(MediaPlayerTest, PrepareReportsDurationSizeAndAFirstPicture) {
    struct Case {
        const char* name;
        std::string path;
        double duration; // 0: unknown
    };
    const std::vector<Case> cases = {
        {"H.264/AAC in MP4", s_media->mp4(), kMediaSeconds},
        {"VP9/Opus in WebM", s_media->webm(), kMediaSeconds},
        {"raw H.264 without a duration", s_media->h264(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        auto player = make_player(c.path);
        EXPECT_FALSE(player->snapshot().has_value());
        player->prepareToPlay();
        player->prepareToPlay();
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::Paused);
        ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::PreparedNotStarted);
        EXPECT_FALSE(player->is_playing());
        EXPECT_FALSE(std::isnan(player->duration()));
        EXPECT_NEAR(player->duration(), c.duration, 0.2);
        EXPECT_EQ(player->natural_size().width, 320);
        EXPECT_EQ(player->natural_size().height, 240);

        // Without playing, the first picture still arrives, for a still image behind the controls.
        ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
        ASSERT_EQ(count(MediaEventKind::VideoDecoderOpened), 1);
        for (const MediaEvent& event : m_events) {
            if (event.kind == MediaEventKind::VideoDecoderOpened) {
                EXPECT_FALSE(event.hardware_decoding);
            }
        }
        auto image = player->snapshot();
        ASSERT_TRUE(image.has_value());
        auto png = image->png();
        ASSERT_TRUE(png.has_value()) << png.error().message;
        auto size = png_size(*png);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, 320);
        EXPECT_EQ(size->height, 240);

        pump_for(100ms);
        EXPECT_EQ(count(MediaEventKind::Prepared), 1);
        EXPECT_EQ(player->current_position(), 0.0);
    }
}

TEST_F(MediaPlayerTest, AutoplayMovesThePositionAndPauseHoldsIt) {
    auto player = make_player(s_media->mp4());
    player->set_autoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(poll_until([&] { return player->current_position() > 0.3; }));
    EXPECT_TRUE(player->is_playing());
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
    EXPECT_GT(player->playable_duration(), player->current_position());

    player->pause();
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Paused);
    const double held = player->current_position();
    pump_for(300ms);
    EXPECT_DOUBLE_EQ(player->current_position(), held);

    player->play();
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
    ASSERT_TRUE(poll_until([&] { return player->current_position() > held + 0.1; }));
}

TEST_F(MediaPlayerTest, SeekLandsWithinOneKeyFrameIntervalAndPlaysToTheEnd) {
    auto player = make_player(s_media->mp4());
    player->set_playback_rate(5.0F);
    EXPECT_FLOAT_EQ(player->playback_rate(), MediaPlayer::kMaxRate);
    player->set_playback_rate(0.1F);
    EXPECT_FLOAT_EQ(player->playback_rate(), MediaPlayer::kMinRate);
    player->set_playback_rate(2.0F);
    player->set_autoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
    ASSERT_EQ(player->playback_state(), MediaPlaybackState::Playing);

    player->seek(2.5);
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::SeekingWhilePlaying);
    EXPECT_TRUE(player->is_playing());
    ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete));
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
    // Key frames come every second.
    EXPECT_GE(player->current_position(), 1.5);
    EXPECT_LE(player->current_position(), 3.6);

    player->set_playback_rate(3.0F);
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Stopped);
    player->stop();
    pump_for(100ms);
    EXPECT_EQ(count(MediaEventKind::Finished), 1);
}

TEST_F(MediaPlayerTest, EveryRequestCarriesTheCookieLine) {
    struct Case {
        const char* name;
        std::string cookie;
        std::string expected_line;
    };
    const std::vector<Case> cases = {
        {"plain cookie", "sid=s3cr3t-value", "Cookie:sid=s3cr3t-value"},
        {"line breaks cannot add a header", "sid=s3cr3t-value\r\nX-Injected: 1",
         "Cookie:sid=s3cr3t-valueX-Injected: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        // The index sits at the end of this file, so opening it already takes several range requests.
        // This server keeps the raw request heads, so the exact header lines can be read.
        test::MediaTestServer server(test::read_file(s_media->mp4()));
        auto player = make_player(server.url());
        player->set_option(kMediaOptionGroupFormat, "headers", "Cookie:" + c.cookie);
        player->set_autoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
        const std::size_t before_seek = server.requests().size();
        player->seek(0.5);
        ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete));
        player->seek(3.0);
        ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete, 2));
        player->stop();
        ASSERT_TRUE(wait_for(MediaEventKind::Finished));
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));

        const auto requests = server.requests();
        EXPECT_GE(requests.size(), 2U);
        EXPECT_GE(requests.size(), before_seek);
        for (const std::string& request : requests) {
            EXPECT_TRUE(test::has_header_line(request, c.expected_line)) << request;
            EXPECT_EQ(request.find("\r\nX-Injected"), std::string::npos) << request;
            EXPECT_NE(request.find("\r\nUser-Agent: Verezod-Player/"), std::string::npos) << request;
        }
        EXPECT_EQ(test::read_file(MediaLog::path()).find("s3cr3t"), std::string::npos);
    }
}

TEST_F(MediaPlayerTest, BuffersWhileThePeerIsSlowAndThenPlaysToTheEnd) {
    const std::string body = test::read_file(s_media->mp4_faststart());
    test::MediaTestServer server(body);
    server.hold_at(static_cast<std::int64_t>(body.size() / 2));
    auto player = make_player(server.url());
    player->set_playback_rate(3.0F);
    player->set_autoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(wait_for(MediaEventKind::BufferingStart));
    EXPECT_TRUE(player->is_playing());
    EXPECT_LT(player->playable_duration(), player->duration());
    // The clock waits for the data.
    const double held = player->current_position();
    pump_for(200ms);
    EXPECT_DOUBLE_EQ(player->current_position(), held);
    EXPECT_EQ(count(MediaEventKind::BufferingEnd), 0);

    server.release();
    ASSERT_TRUE(wait_for(MediaEventKind::BufferingEnd));
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));

    int last_progress = -1;
    for (const MediaEvent& event : m_events) {
        if (event.kind == MediaEventKind::BufferingUpdate) {
            EXPECT_GT(event.buffering_progress, last_progress);
            last_progress = event.buffering_progress;
        } else if (event.kind == MediaEventKind::BufferingEnd) {
            EXPECT_EQ(last_progress, 100);
            last_progress = -1;
        }
    }
}

TEST_F(MediaPlayerTest, PlaysThroughTheServiceCookieCheck) {
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4());
    ASSERT_TRUE(origin.media().split_even("pattern.mp4", 1).has_value());
    origin.media().require_cookie("pattern.mp4", 0, "sid=s3cr3t-value");
    const std::string url = origin.url(origin.media().parts("pattern.mp4").at(0).path);

    auto player = make_player(url);
    player->set_option(kMediaOptionGroupFormat, "headers", "Cookie:sid=s3cr3t-value");
    player->set_autoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
    // Seeks open new range requests, which the service refuses without the cookie.
    player->seek(3.0);
    ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete));
    player->seek(0.2);
    ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete, 2));
    ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
    EXPECT_GE(origin.media().request_count(origin.media().parts("pattern.mp4").at(0).path), 2);
    player->stop();
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));
}

TEST_F(MediaPlayerTest, PlaysABigFileThroughTheLocalServerAcrossPartBoundaries) {
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4());
    auto parts = origin.media().split_even("pattern.mp4", 3);
    ASSERT_TRUE(parts.has_value()) << parts.error().message;
    origin.media().require_cookie("pattern.mp4", 1, "part=middle");
    std::vector<partFileData> records;
    std::int64_t total = 0;
    for (const auto& part : origin.media().parts("pattern.mp4")) {
        records.push_back(partFileData::initWithUrl(origin.url(part.path), part.cookie, part.size));
        total += part.size;
    }
    webServer::Options options;
    options.first_port = 0;
    auto local_server = webServer::init(m_loop, options);
    const std::string url = local_server->addBigFile(bigFileData::initWithFullSize(total, records, false));
    ASSERT_TRUE(webServer::isBigFileUrl(url));

    auto player = make_player(url);
    player->set_autoplay(true);
    player->prepareToPlay();
    // The index sits at the end of the file, in the last part.
    ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
    EXPECT_NEAR(player->duration(), kMediaSeconds, 0.2);
    int seeks = 0;
    for (const double target : {3.2, 0.2, 1.9}) {
        SCOPED_TRACE(target);
        player->seek(target);
        ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete, ++seeks));
        ASSERT_TRUE(poll_until([&] { return player->current_position() > target; }));
        EXPECT_LT(player->current_position(), target + 1.5);
    }
    EXPECT_FALSE(finish_reason().has_value());
    player->stop();
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));
}

TEST_F(MediaPlayerTest, FailuresFinishWithTheErrorReason) {
    test::write_file(m_dir.file("garbage.mp4"), std::string(4096, '\x5a'));
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4());
    ASSERT_TRUE(origin.media().split_even("pattern.mp4", 1).has_value());
    origin.media().require_cookie("pattern.mp4", 0, "sid=s3cr3t-value");
    // The connection drops halfway through the media.
    origin.media().add_file("cut.mp4", s_media->mp4_faststart());
    origin.media().set_fault("/media/cut.mp4",
                             service::Fault::drop_after(*origin.media().size("cut.mp4") / 2));

    struct Case {
        const char* name;
        std::string content;
        bool prepares;
    };
    const std::vector<Case> cases = {
        {"missing file", m_dir.file("missing.mp4"), false},
        {"not media", m_dir.file("garbage.mp4"), false},
        {"unknown URL", origin.url("/media/none.mp4"), false},
        {"no cookie", origin.url(origin.media().parts("pattern.mp4").at(0).path), false},
        {"stream cut short", origin.url("/media/cut.mp4"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        auto player = make_player(c.content);
        player->set_autoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(wait_for(MediaEventKind::Finished));
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::Error));
        EXPECT_EQ(count(MediaEventKind::Prepared), c.prepares ? 1 : 0);
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::Stopped);
        EXPECT_FALSE(std::isnan(player->duration()));
        if (!c.prepares) {
            EXPECT_EQ(player->duration(), 0.0);
        }
    }
    // The stack's own account of the failures is in the log file.
    EXPECT_FALSE(test::read_file(MediaLog::path()).empty());
}

TEST_F(MediaPlayerTest, StopInterruptsAStalledOpenAndFinishesOnce) {
    test::MediaTestServer server(test::read_file(s_media->mp4()));
    server.set_stall(true);
    auto player = make_player(server.url());
    player->set_autoplay(true);
    player->prepareToPlay();
    ASSERT_TRUE(poll_until([&] { return !server.requests().empty(); }));

    player->stop();
    player->stop();
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Stopped);
    player.reset(); // joins the demux thread, which the interrupt has freed
    pump_for(100ms);
    EXPECT_EQ(count(MediaEventKind::Finished), 1);
    EXPECT_EQ(count(MediaEventKind::Prepared), 0);
}

TEST_F(MediaPlayerTest, StopBeforePrepareStillFinishes) {
    auto player = make_player(s_media->mp4());
    player->stop();
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));
    player->prepareToPlay();
    pump_for(100ms);
    EXPECT_EQ(count(MediaEventKind::Prepared), 0);
}

TEST_F(MediaPlayerTest, NoEventArrivesAfterTheEngineIsDestroyed) {
    auto player = make_player(s_media->mp4());
    player->set_autoplay(true);
    player->prepareToPlay();
    player->seek(1.0);
    player.reset();
    pump_for(300ms);
    EXPECT_TRUE(m_events.empty());
}

TEST_F(MediaPlayerTest, EnginesThatAskForItPauseInTheBackground) {
    auto pausing = make_player(s_media->mp4());
    pausing->set_pause_in_background(true);
    auto playing_on = make_player(s_media->webm());
    for (MediaPlayer* player : {pausing.get(), playing_on.get()}) {
        player->set_autoplay(true);
        player->prepareToPlay();
    }
    ASSERT_TRUE(wait_for(MediaEventKind::Prepared, 2));
    MediaPlayer::application_did_enter_background();
    EXPECT_EQ(pausing->playback_state(), MediaPlaybackState::Paused);
    EXPECT_EQ(playing_on->playback_state(), MediaPlaybackState::Playing);
}

TEST_F(MediaPlayerTest, LogFileCanBeSwitchedOffAndDeleted) {
    MediaLog::write("first line");
    EXPECT_NE(test::read_file(MediaLog::path()).find("first line"), std::string::npos);
    MediaLog::set_file_logging(false);
    MediaLog::write("second line");
    EXPECT_EQ(test::read_file(MediaLog::path()).find("second line"), std::string::npos);
    EXPECT_TRUE(MediaLog::delete_file());
    EXPECT_TRUE(test::read_file(MediaLog::path()).empty());
    MediaLog::set_file_logging(true);
}

} // namespace
} // namespace vz
