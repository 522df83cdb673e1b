/*
 * Runs MediaPlayer end to end against media files generated once per test process into a shared
 * folder. The media is served from disk, from local HTTP test servers, or through the big-file web
 * server that joins parts. Each test makes players with make_player, which records every event a
 * player posts to the ManualLoop. It then pumps the loop until an event count or a polled
 * condition holds. Sound goes through SDL's disk driver into a raw file; helpers read it back to
 * find where a tone sounds and how loud it is. PNG headers and a patched MP4 track matrix check
 * picture size and orientation.
 */
#include "platform/media/MediaPlayer.h"

#include "TempDir.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"
#include "media/MediaFixtures.h"
#include "Origin.h"
#include "media/MediaTestServer.h"
#include "platform/media/AppOutputVolume.h"
#include "platform/media/MediaLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

// SDL keeps its audio subsystem until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // The leak sanitizer reads this hook at startup; each line is one suppression, and this one
    // ignores leaks whose stack passes through libSDL2.
    return "leak:libSDL2\n";
}

namespace vz {
namespace {

using namespace std::chrono_literals;

// Passed to TestMedia as the clip length; duration checks and seek targets below are measured
// against it.
constexpr int kMediaSeconds = 4;

// Width and height from a PNG's header chunk.
std::optional<MediaSize> png_size(const std::string& png) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    // The PNG must hold at least 24 bytes: the signature, then the first chunk's length and type,
    // then the IHDR width and height. Anything shorter, or with another first chunk, gives
    // nullopt.
    if (png.size() < 24 || png.compare(0, signature.size(), signature) != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        return std::nullopt;
    }
    // Reads four bytes as a big-endian integer, as PNG stores them; the width sits at offset 16
    // and the height at 20.
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    return MediaSize{static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// Stretches of a recording of packed 16-bit stereo where a tone sounds, in seconds from its start.
struct Stretch {
    double start;
    double end;
};

constexpr int kRecordedRate = 48000;

std::vector<Stretch> tone_stretches(const std::string& recording) {
    // At 48000 frames a second, a window of 480 frames covers 10 ms.
    constexpr int kWindow = kRecordedRate / 100; // 10 ms
    // A frame is four bytes, two 16-bit samples with left first; a trailing partial window is
    // never measured.
    const std::size_t frames = recording.size() / 4;
    std::vector<Stretch> stretches;
    bool sounding = false;
    for (std::size_t first = 0; first + kWindow <= frames; first += kWindow) {
        double energy = 0;
        for (std::size_t frame = first; frame < first + kWindow; ++frame) {
            std::int16_t left = 0;
            // Only the left channel is measured; memcpy reads the sample without relying on the
            // alignment of the string's bytes.
            std::memcpy(&left, recording.data() + frame * 4, sizeof left);
            energy += static_cast<double>(left) * left;
        }
        // The window's RMS decides. For example, 480 squares summing to 4.8e9 give sqrt(1e7),
        // about 3162, which counts as loud.
        const bool loud = std::sqrt(energy / kWindow) > 1000; // the tone's is about 2900
        const double at = static_cast<double>(first) / kRecordedRate;
        // A loud window after a quiet one opens a stretch, and each further loud window moves its
        // end to the window's end. For example, loud windows 100 through 199 give the stretch 1.00
        // s to 2.00 s.
        if (loud && !sounding) {
            stretches.push_back(Stretch{at, at});
        }
        if (loud) {
            stretches.back().end = at + 0.01;
        }
        sounding = loud;
    }
    return stretches;
}

int peak(const std::string& recording) {
    int highest = 0;
    // Scans every 16-bit sample of both channels for the largest magnitude; taking abs of an int
    // keeps -32768 from overflowing.
    for (std::size_t at = 0; at + 2 <= recording.size(); at += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, recording.data() + at, sizeof sample);
        highest = std::max(highest, std::abs(static_cast<int>(sample)));
    }
    return highest;
}

// Writes the display matrix (16.16 a, b, c, d of a x + c y, b x + d y) into an MP4's track header.
void set_track_matrix(const std::string& path, int a, int b, int c, int d) {
    std::string file = test::read_file(path);
    const auto type = file.find("tkhd");
    ASSERT_NE(type, std::string::npos);
    // A version 1 header has wider time fields, which would move the matrix, so the test stops
    // there.
    ASSERT_EQ(file[type + 4], '\0'); // version 0: the matrix sits 40 bytes after the flags
    const auto put = [&](std::size_t at, int value) {
        // Converts to 16.16 fixed point and writes it most significant byte first; for example, -1
        // becomes 0xFFFF0000 after the cast to unsigned.
        const auto fixed = static_cast<std::uint32_t>(value * 65536);
        for (int byte = 0; byte < 4; ++byte) {
            file[at + byte] = static_cast<char>((fixed >> (24 - 8 * byte)) & 0xff);
        }
    };
    // The matrix sits 44 bytes after the type: 4 bytes of type, 4 of version and flags, then 36
    // bytes of times, track id, duration, reserved, layer, group and volume fields.
    const std::size_t matrix = type + 44;
    // The matrix is stored as a, b, u, c, d, v, x, y, w; only a, b, c and d are written, so u, v
    // and the translation keep their values.
    put(matrix, a);
    put(matrix + 4, b);
    put(matrix + 12, c);
    put(matrix + 16, d);
    test::write_file(path, file);
}

class MediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No sound card on build machines: SDL's disk device plays in real time into a file, which
        // tests read back. Each test runs in its own process, with its own file.
        s_folder = std::make_unique<test::TempDir>();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", recording_path().c_str(), 1);
        s_media = std::make_unique<test::TestMedia>(s_folder->path(), kMediaSeconds);
    }
    // What the last sound device played; complete once its engine is gone.
    static std::string recording_path() { return s_folder->file("played.raw"); }
    // The media goes before the folder that holds its files.
    static void TearDownTestSuite() {
        s_media.reset();
        s_folder.reset();
    }

    std::unique_ptr<MediaPlayer> make_player(const std::string& content) {
        auto player = std::make_unique<MediaPlayer>(m_loop, content);
        const std::uint64_t id = player->id();
        // Each event must carry this player's id, so an event from another player would fail the
        // test rather than be counted. The listener captures the fixture, so players must be gone
        // before it is.
        player->on_event = [this, id](const MediaEvent& event) {
            EXPECT_EQ(event.sender, id);
            m_events.push_back(event);
        };
        return player;
    }

    // A fresh case of a table: forgets the events so far and prepares a player that plays by itself.
    std::unique_ptr<MediaPlayer> start_case(const std::string& content) {
        m_events.clear();
        auto player = make_player(content);
        // Autoplay is set before prepare, so playback starts as soon as preparing ends.
        player->set_autoplay(true);
        player->prepareToPlay();
        return player;
    }

    // Counts recorded events of one kind; the wait helpers compare this against a target.
    [[nodiscard]] int count(MediaEventKind kind) const {
        int total = 0;
        for (const MediaEvent& event : m_events) {
            total += event.kind == kind ? 1 : 0;
        }
        return total;
    }
    // Pumps the loop until at least times events of the kind have arrived, so a second seek waits
    // for a count of 2. The result is false if pump_until gives up first.
    bool wait_for(MediaEventKind kind, int times = 1) {
        return m_loop.pump_until([&] { return count(kind) >= times; });
    }
    // Polls a condition on state that changes without posting to the loop.
    bool poll_until(const std::function<bool()>& condition) {
        // The position moves without a posted event, so this re-checks the condition periodically
        // while pumping instead of waiting for an event.
        return m_loop.pump_with_time_until(condition, 20);
    }
    // Runs the loop for a while without waiting for anything in particular.
    void pump_for(std::chrono::milliseconds span) {
        (void)m_loop.pump_until([] { return false; }, span); // the deadline is the point
    }
    // Progress rises to 100 within each buffering.
    void check_buffering_progress() const {
        // The value -1 opens each buffering, and updates must rise strictly and reach 100 before
        // BufferingEnd. For example, 30, 70, 100 then an end passes, while 30, 30 fails.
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
    // Plays to the finished event, noting the position as it goes.
    std::vector<double> positions_until_finished(const MediaPlayer& player) {
        std::vector<double> positions;
        EXPECT_TRUE(m_loop.pump_with_time_until(
            [&] {
                // The position is sampled on every check, so the vector records its path up to
                // Finished for the monotonicity checks.
                positions.push_back(player.current_position());
                return count(MediaEventKind::Finished) > 0;
            },
            20));
        return positions;
    }
    // Gives the reason of the first Finished event, or nullopt when none has arrived.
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
        // No picture exists before preparing starts.
        EXPECT_FALSE(player->snapshot().has_value());
        player->prepareToPlay();
        // The repeated call must be ignored; Prepared is counted exactly once further down.
        player->prepareToPlay();
        // Until the Prepared event, the state still reads Paused.
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::Paused);
        ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::PreparedNotStarted);
        EXPECT_FALSE(player->is_playing());
        EXPECT_FALSE(std::isnan(player->duration()));
        // Raw H.264 carries no container duration, so 0 is expected within 0.2.
        EXPECT_NEAR(player->duration(), c.duration, 0.2);
        EXPECT_EQ(player->natural_size().width, 320);
        EXPECT_EQ(player->natural_size().height, 240);

        // Without playing, the first picture still arrives, for a still image behind the controls.
        ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
        // Exactly one video decoder opens, and it reports software decoding.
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

        // Another 100 ms brings no second Prepared and no movement of the position without play.
        pump_for(100ms);
        EXPECT_EQ(count(MediaEventKind::Prepared), 1);
        EXPECT_EQ(player->current_position(), 0.0);
    }
}

TEST_F(MediaPlayerTest, AutoplayMovesThePositionAndPauseHoldsIt) {
    auto player = make_player(s_media->mp4());
    player->set_autoplay(true);
    player->prepareToPlay();
    // Polled, since the position moves without events.
    ASSERT_TRUE(poll_until([&] { return player->current_position() > 0.3; }));
    EXPECT_TRUE(player->is_playing());
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
    // Data is loaded ahead of the play head.
    EXPECT_GT(player->playable_duration(), player->current_position());

    player->pause();
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Paused);
    const double held = player->current_position();
    pump_for(300ms);
    // An exact comparison: a paused clock must not move at all.
    EXPECT_DOUBLE_EQ(player->current_position(), held);

    player->play();
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
    ASSERT_TRUE(poll_until([&] { return player->current_position() > held + 0.1; }));
}

TEST_F(MediaPlayerTest, SeekLandsWithinOneKeyFrameIntervalAndPlaysToTheEnd) {
    auto player = make_player(s_media->mp4());
    // Rates are clamped, so 5.0 becomes kMaxRate and 0.1 becomes kMinRate; 2.0 then stays as set.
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
    // During the seek the state reports seeking while the player still counts as playing.
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::SeekingWhilePlaying);
    EXPECT_TRUE(player->is_playing());
    ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete));
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
    // Key frames come every second.
    EXPECT_GE(player->current_position(), 1.5);
    EXPECT_LE(player->current_position(), 3.6);

    // A higher rate shortens the run to the end.
    player->set_playback_rate(3.0F);
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
    EXPECT_EQ(player->playback_state(), MediaPlaybackState::Stopped);
    // A stop after the natural end must not post a second Finished.
    player->stop();
    pump_for(100ms);
    EXPECT_EQ(count(MediaEventKind::Finished), 1);
}

TEST_F(MediaPlayerTest, PlayingToTheEndLeavesThePositionAtTheDuration) {
    struct Case {
        const char* name;
        std::string path;
    };
    // A slow sound device at a high rate holds the most media in its last buffer.
    const std::vector<Case> cases = {
        {"8 kHz mono MP3", s_media->narrowband_mp3()},
        {"sound alone", s_media->m4a()},
        {"picture and sound", s_media->mp4()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = make_player(c.path);
        player->set_playback_rate(3.0F);
        m_events.clear();
        // The position is read inside the callback, at the moment Finished arrives, to catch a
        // clock that stops short of the end.
        std::optional<double> at_finish;
        player->on_event = [&](const MediaEvent& event) {
            m_events.push_back(event);
            if (event.kind == MediaEventKind::Finished) {
                at_finish = player->current_position();
            }
        };
        player->set_autoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(wait_for(MediaEventKind::Finished));
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
        EXPECT_GT(player->duration(), 3.5);
        ASSERT_TRUE(at_finish.has_value());
        // At Finished the position is within 0.01 s of the duration.
        EXPECT_NEAR(*at_finish, player->duration(), 0.01);
        pump_for(100ms);
        // It stays there after the loop has run on.
        EXPECT_NEAR(player->current_position(), player->duration(), 0.01);
    }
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
        // The seeks that follow open further range requests, and those must carry the cookie too.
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
            // Each request also carries the player's own User-Agent line.
            EXPECT_NE(request.find("\r\nUser-Agent: Verezod-Player/"), std::string::npos) << request;
        }
        // The cookie value must not reach the media log.
        EXPECT_EQ(test::read_file(MediaLog::path()).find("s3cr3t"), std::string::npos);
    }
}

TEST_F(MediaPlayerTest, BuffersWhileThePeerIsSlowAndThenPlaysToTheEnd) {
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"picture and sound", s_media->mp4_faststart()},
        {"sound alone", s_media->m4a()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        const std::string body = test::read_file(c.path);
        test::MediaTestServer server(body);
        // The server stops sending at half the body until release, which forces buffering during
        // play.
        server.hold_at(static_cast<std::int64_t>(body.size() / 2));
        auto player = make_player(server.url());
        player->set_playback_rate(3.0F);
        player->set_autoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(wait_for(MediaEventKind::BufferingStart));
        // Buffering does not count as a pause, so is_playing stays true.
        EXPECT_TRUE(player->is_playing());
        EXPECT_LT(player->playable_duration(), player->duration());
        // The clock waits for the data, and it has not run past it.
        const double held = player->current_position();
        EXPECT_LE(held, player->playable_duration());
        pump_for(200ms);
        // The clock does not move while buffering.
        EXPECT_DOUBLE_EQ(player->current_position(), held);
        EXPECT_EQ(count(MediaEventKind::BufferingEnd), 0);

        server.release();
        ASSERT_TRUE(wait_for(MediaEventKind::BufferingEnd));
        ASSERT_TRUE(wait_for(MediaEventKind::Finished));
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
        // Every buffering's progress must rise to 100 before it ends.
        check_buffering_progress();
    }
}

TEST_F(MediaPlayerTest, AStreamThatEndsEarlyDoesNotHoldBuffering) {
    // 20 s of picture with 4 s of sound, coming a little faster than it plays.
    test::Origin origin;
    origin.media().add_file("short-sound.mp4", s_media->long_video_short_sound());
    const std::int64_t size = *origin.media().size("short-sound.mp4");
    origin.media().set_fault("/media/short-sound.mp4", service::Fault::trickle(size / 4));
    auto player = make_player(origin.url("/media/short-sound.mp4"));
    player->set_playback_rate(3.0F);
    player->set_autoplay(true);
    player->prepareToPlay();
    std::vector<double> loaded_at_buffering_end;
    // This listener also records how much is loaded at each BufferingEnd, while still recording
    // events for count.
    player->on_event = [&](const MediaEvent& event) {
        m_events.push_back(event);
        if (event.kind == MediaEventKind::BufferingEnd) {
            loaded_at_buffering_end.push_back(player->playable_duration());
        }
    };
    ASSERT_TRUE(m_loop.pump_until([&] { return count(MediaEventKind::Finished) > 0; }, 40s));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
    // Buffering, if any, ends on the picture's data, not on the whole file.
    for (const double loaded : loaded_at_buffering_end) {
        // Each recorded amount stays more than 1 s short of the duration, so buffering ended on
        // the picture's data rather than waiting for the whole file.
        EXPECT_LT(loaded, player->duration() - 1.0);
    }
}

TEST_F(MediaPlayerTest, PlaysThroughTheServiceCookieCheck) {
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4());
    // One part that requires the cookie, so every range request for it must bring the header.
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
    // At least two requests for the part show the seeks reopened it and the cookie was accepted
    // each time.
    EXPECT_GE(origin.media().request_count(origin.media().parts("pattern.mp4").at(0).path), 2);
    player->stop();
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));
}

TEST_F(MediaPlayerTest, PlaysABigFileThroughTheLocalServerAcrossPartBoundaries) {
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4());
    // Three even parts; only the middle part demands a cookie of its own, which its part record
    // carries.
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
    // The local server returns one URL that the player reads as a single file of total bytes,
    // spanning the three part URLs.
    const std::string url = local_server->addBigFile(bigFileData::initWithFullSize(total, records, false));
    ASSERT_TRUE(webServer::isBigFileUrl(url));

    auto player = make_player(url);
    player->set_autoplay(true);
    player->prepareToPlay();
    // The index sits at the end of the file, in the last part.
    ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
    EXPECT_NEAR(player->duration(), kMediaSeconds, 0.2);
    int seeks = 0;
    // The targets jump back and forth across part boundaries; after each seek, play must pass the
    // target and stay within 1.5 s of it.
    for (const double target : {3.2, 0.2, 1.9}) {
        SCOPED_TRACE(target);
        player->seek(target);
        ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete, ++seeks));
        ASSERT_TRUE(poll_until([&] { return player->current_position() > target; }));
        EXPECT_LT(player->current_position(), target + 1.5);
    }
    // The seeks must not have ended playback.
    EXPECT_FALSE(finish_reason().has_value());
    player->stop();
    ASSERT_TRUE(wait_for(MediaEventKind::Finished));
    EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::UserStopped));
}

TEST_F(MediaPlayerTest, FailuresFinishWithTheErrorReason) {
    // 4096 copies of one byte make a file that no demuxer recognises.
    test::write_file(m_dir.file("garbage.mp4"), std::string(4096, '\x5a'));
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4());
    ASSERT_TRUE(origin.media().split_even("pattern.mp4", 1).has_value());
    origin.media().require_cookie("pattern.mp4", 0, "sid=s3cr3t-value");
    // The connection drops halfway through the media.
    origin.media().add_file("cut.mp4", s_media->mp4_faststart());
    origin.media().set_fault("/media/cut.mp4",
                             service::Fault::drop_after(*origin.media().size("cut.mp4") / 2));
    // A short file missing the last 40 % of its media: less than the 2 s that longer files may lack.
    const std::string whole = test::read_file(s_media->mp4_faststart());
    // Keeps the first 6/10 of the bytes; for example, a 100000-byte file keeps its first 60000.
    test::write_file(m_dir.file("truncated.mp4"), whole.substr(0, whole.size() * 6 / 10));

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
        {"short file cut short", m_dir.file("truncated.mp4"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = start_case(c.content);
        ASSERT_TRUE(wait_for(MediaEventKind::Finished));
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::Error));
        // Failures while opening finish without Prepared; the two cut cases prepare first and then
        // fail during play.
        EXPECT_EQ(count(MediaEventKind::Prepared), c.prepares ? 1 : 0);
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::Stopped);
        // The duration is never NaN, and it stays 0 for media that never prepared.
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
    // The server holds requests without answering, so the open blocks.
    server.set_stall(true);
    auto player = make_player(server.url());
    player->set_autoplay(true);
    player->prepareToPlay();
    // Once the server has a request, the open is under way and blocked before the stop.
    ASSERT_TRUE(poll_until([&] { return !server.requests().empty(); }));

    player->stop();
    // A second stop must do nothing, which the single Finished below confirms.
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
    // A stop before preparing still posts Finished with UserStopped, and a prepare after it is
    // ignored.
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
    // Destroying the player right after a seek, with work pending, must drop every event it had
    // queued.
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
    // The call is static and reaches every live player; only the one that asked to pause in the
    // background pauses.
    MediaPlayer::application_did_enter_background();
    EXPECT_EQ(pausing->playback_state(), MediaPlaybackState::Paused);
    EXPECT_EQ(playing_on->playback_state(), MediaPlaybackState::Playing);

    // One still preparing when the app leaves does not start playing in the background.
    auto preparing = make_player(s_media->mp4());
    preparing->set_pause_in_background(true);
    preparing->set_autoplay(true);
    preparing->prepareToPlay();
    // The app goes into the background while the third player is still preparing, so autoplay must
    // not start it.
    MediaPlayer::application_did_enter_background();
    // Three Prepared events in total: the two from before plus this one.
    ASSERT_TRUE(wait_for(MediaEventKind::Prepared, 3));
    EXPECT_EQ(preparing->playback_state(), MediaPlaybackState::Paused);
}

TEST_F(MediaPlayerTest, SoundFollowsItsTimestampsAndTheClockFollowsTheSound) {
    struct Case {
        const char* name;
        std::string path;
        // Where the tone sounds, in seconds of the recording after the first sound.
        std::vector<Stretch> tone;
        // Silence the recording begins with at least: the device plays from the moment the engine
        // opens, so a busy machine's slower start adds to it.
        double leading_silence;
    };
    const std::vector<Case> cases = {
        {"a gap in the sound", s_media->tone_with_gap(), {{0, 1}, {3, 4}}, 0},
        {"sound that starts late", s_media->late_tone(), {{0, 2}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = start_case(c.path);
        const auto positions = positions_until_finished(*player);
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
        player.reset(); // closes the device and its recording

        // The position never steps back and never leaps ahead of the picture.
        for (std::size_t at = 1; at < positions.size(); ++at) {
            EXPECT_GE(positions[at], positions[at - 1]) << "at sample " << at;
            EXPECT_LT(positions[at] - positions[at - 1], 1.0) << "at sample " << at;
        }
        const auto stretches = tone_stretches(test::read_file(recording_path()));
        // Stretches are measured in recording seconds; the expectations are relative to the first
        // stretch's start, so the device's startup delay cancels out.
        ASSERT_EQ(stretches.size(), c.tone.size());
        // The tolerance of 0.05 s is five 10 ms windows.
        EXPECT_GE(stretches.front().start, c.leading_silence - 0.05);
        for (std::size_t index = 0; index < stretches.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_NEAR(stretches[index].start - stretches.front().start, c.tone[index].start, 0.05);
            EXPECT_NEAR(stretches[index].end - stretches.front().start, c.tone[index].end, 0.05);
        }
    }
}

TEST_F(MediaPlayerTest, TheAppOutputVolumeScalesTheSound) {
    std::optional<int> full_peak;
    // Each volume plays the tone past 0.5 s; resetting the player then closes the device, so the
    // recording is complete for peak.
    for (const float volume : {1.0F, 0.25F, 0.0F}) {
        SCOPED_TRACE(volume);
        set_app_output_volume(volume);
        EXPECT_FLOAT_EQ(app_output_volume(), volume);
        auto player = make_player(s_media->tone_with_gap());
        player->set_autoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(poll_until([&] { return player->current_position() > 0.5; }));
        player.reset();
        const int played = peak(test::read_file(recording_path()));
        if (!full_peak) {
            full_peak = played;
            EXPECT_GT(played, 2000);
        }
        // The peak scales linearly with volume; for example, a full peak of 4000 gives 1000 at
        // 0.25, within 80.
        EXPECT_NEAR(played, *full_peak * volume, *full_peak * 0.02);
    }
    // The volume is process-wide, so the test sets it back for the tests that follow.
    set_app_output_volume(1.0F);
}

TEST_F(MediaPlayerTest, TurnedPicturesStandUpright) {
    enum Colour { Red, Green, Blue };
    struct Case {
        const char* name;
        int a, b, c, d;
        MediaSize size;
        // Top left, top right, bottom left, bottom right.
        std::vector<Colour> quadrants;
    };
    // The integers are the matrix entries a, b, c and d. Quarter turns swap width and height, so
    // the 64x32 picture comes out 32x64.
    const std::vector<Case> cases = {
        {"upright", 1, 0, 0, 1, {64, 32}, {Red, Blue, Green, Blue}},
        {"quarter turn clockwise", 0, 1, -1, 0, {32, 64}, {Green, Red, Blue, Blue}},
        {"half turn", -1, 0, 0, -1, {64, 32}, {Blue, Green, Blue, Red}},
        {"quarter turn anticlockwise", 0, -1, 1, 0, {32, 64}, {Blue, Blue, Red, Green}},
        {"mirrored", -1, 0, 0, 1, {64, 32}, {Blue, Red, Blue, Green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        const std::string path = m_dir.file(std::string(c.name) + ".mp4");
        // Each case works on its own copy, because set_track_matrix rewrites the file in place.
        test::write_file(path, test::read_file(s_media->quadrants()));
        set_track_matrix(path, c.a, c.b, c.c, c.d);
        auto player = make_player(path);
        player->prepareToPlay();
        ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
        EXPECT_EQ(player->natural_size().width, c.size.width);
        EXPECT_EQ(player->natural_size().height, c.size.height);
        ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
        pump_for(50ms);
        // The turned size is already known at prepare, so no NaturalSizeChanged follows.
        EXPECT_EQ(count(MediaEventKind::NaturalSizeChanged), 0);
        auto image = player->snapshot();
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width, c.size.width);
        ASSERT_EQ(image->height, c.size.height);
        const auto colour_at = [&](int x, int y) {
            // Pixels are RGBA, four bytes each, stored row after row with width pixels per row.
            const std::uint8_t* pixel = &image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
            // Loose thresholds tolerate encoding drift; any other colour gives nullopt, which
            // fails the comparison.
            if (pixel[0] > 128 && pixel[1] < 64 && pixel[2] < 64) {
                return std::optional<Colour>(Red);
            }
            if (pixel[1] > 64 && pixel[0] < 64 && pixel[2] < 64) {
                return std::optional<Colour>(Green);
            }
            if (pixel[2] > 128 && pixel[0] < 64 && pixel[1] < 64) {
                return std::optional<Colour>(Blue);
            }
            return std::optional<Colour>();
        };
        const int w = image->width;
        const int h = image->height;
        // Samples the centre of each quarter; for example, (w/4, h/4) is the centre of the
        // top-left quarter.
        EXPECT_EQ(colour_at(w / 4, h / 4), c.quadrants[0]);
        EXPECT_EQ(colour_at(3 * w / 4, h / 4), c.quadrants[1]);
        EXPECT_EQ(colour_at(w / 4, 3 * h / 4), c.quadrants[2]);
        EXPECT_EQ(colour_at(3 * w / 4, 3 * h / 4), c.quadrants[3]);
        auto png = image->png();
        ASSERT_TRUE(png.has_value());
        auto png_dimensions = png_size(*png);
        ASSERT_TRUE(png_dimensions.has_value());
        EXPECT_EQ(png_dimensions->width, c.size.width);
    }
}

TEST_F(MediaPlayerTest, StreamsWithoutRangesOrLengthPlayAndRefuseSeeks) {
    test::Origin origin;
    origin.media().add_file("pattern.mp4", s_media->mp4_faststart());
    origin.media().add_file("closed.mp4", s_media->mp4_faststart());
    // One file is served without range support, the other with its end marked only by the
    // connection closing.
    origin.media().set_fault("/media/pattern.mp4", service::Fault::no_ranges());
    origin.media().set_fault("/media/closed.mp4", service::Fault::close_delimited());
    for (const std::string path : {"/media/pattern.mp4", "/media/closed.mp4"}) {
        SCOPED_TRACE(path);
        m_events.clear();
        auto player = make_player(origin.url(path));
        player->set_playback_rate(2.0F);
        player->set_autoplay(true);
        player->prepareToPlay();
        ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
        // A seek back: played on, the position never falls below where it was, however long the
        // machine takes; one that went through would start again near zero.
        ASSERT_TRUE(poll_until([&] { return player->current_position() > 2.0; }));
        const double before = player->current_position();
        // The seek completes but is refused; the log then holds the word refused, checked after
        // the loop.
        player->seek(0.0);
        ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete));
        EXPECT_EQ(player->playback_state(), MediaPlaybackState::Playing);
        EXPECT_GE(player->current_position(), before);
        ASSERT_TRUE(wait_for(MediaEventKind::Finished));
        EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
    }
    EXPECT_NE(test::read_file(MediaLog::path()).find("refused"), std::string::npos);
}

TEST_F(MediaPlayerTest, SeeksFarOutsideTheMediaAreClamped) {
    struct Case {
        const char* name;
        std::string path;
        double target;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"far beyond the end", s_media->mp4(), 1e13, true},
        {"the largest double", s_media->mp4(), std::numeric_limits<double>::max(), true},
        {"before the start", s_media->mp4(), -5, false},
        {"far beyond, duration unknown", s_media->h264(), 1e13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = start_case(c.path);
        ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
        player->seek(c.target);
        ASSERT_TRUE(wait_for(MediaEventKind::SeekComplete));
        // The position never exceeds the larger of the duration and 1e9, so a huge target cannot
        // turn into a huge position.
        EXPECT_LE(player->current_position(), std::max(player->duration(), 1e9));
        if (c.ends) {
            ASSERT_TRUE(wait_for(MediaEventKind::Finished));
            EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::End));
        } else {
            EXPECT_FALSE(finish_reason().has_value());
        }
    }
}

TEST_F(MediaPlayerTest, APauseBeforePreparedWinsOverAutoplay) {
    struct Case {
        const char* name;
        bool play_after_pause;
        MediaPlaybackState state;
    };
    const std::vector<Case> cases = {
        {"pause", false, MediaPlaybackState::Paused},
        {"pause, then play", true, MediaPlaybackState::Playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = start_case(s_media->mp4());
        // A pause before Prepared overrides autoplay, and a play after it restores playing.
        player->pause();
        if (c.play_after_pause) {
            player->play();
        }
        ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
        EXPECT_EQ(player->playback_state(), c.state);
        EXPECT_EQ(player->is_playing(), c.play_after_pause);
        if (!c.play_after_pause) {
            ASSERT_TRUE(wait_for(MediaEventKind::FirstFrameRendered));
            pump_for(300ms);
            // The position is held at zero even after the first picture, until play is called.
            EXPECT_EQ(player->current_position(), 0.0);
            player->play();
            ASSERT_TRUE(poll_until([&] { return player->current_position() > 0.1; }));
        }
    }
}

TEST_F(MediaPlayerTest, OpensOnlyWebUrlsAndPaths) {
    // A colon in the file name must not make a plain path read as a URL scheme.
    const std::string clip = m_dir.file("clip:1.mp4");
    test::write_file(clip, test::read_file(s_media->mp4()));
    test::MediaTestServer server(test::read_file(s_media->mp4()));
    struct Case {
        std::string content;
        bool prepares;
    };
    // Only paths and http URLs open, and the scheme's case does not matter. Every other scheme or
    // prefix, including a file URL to the same clip, finishes with an error and no Prepared.
    const std::vector<Case> cases = {
        {clip, true},
        {server.url(), true},
        {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/media.mp4", true},
        {"concat:" + clip + "|" + clip, false},
        {"file://" + clip, false},
        {"file:" + clip, false},
        {"tcp://127.0.0.1:" + std::to_string(server.port()), false},
        {"subfile,,start,0,end,100,,:" + clip, false},
        {"pipe:0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        m_events.clear();
        auto player = make_player(c.content);
        player->prepareToPlay();
        if (c.prepares) {
            ASSERT_TRUE(wait_for(MediaEventKind::Prepared));
            EXPECT_FALSE(finish_reason().has_value());
        } else {
            ASSERT_TRUE(wait_for(MediaEventKind::Finished));
            EXPECT_EQ(finish_reason(), static_cast<int>(MediaFinishReason::Error));
            EXPECT_EQ(count(MediaEventKind::Prepared), 0);
        }
    }
}

TEST_F(MediaPlayerTest, LogFileCanBeSwitchedOffAndDeleted) {
    MediaLog::write("first line");
    EXPECT_NE(test::read_file(MediaLog::path()).find("first line"), std::string::npos);
    // With file logging off, new lines are not appended; delete_file then reports success and the
    // file reads empty. Logging is switched back on at the end.
    MediaLog::set_file_logging(false);
    MediaLog::write("second line");
    EXPECT_EQ(test::read_file(MediaLog::path()).find("second line"), std::string::npos);
    EXPECT_TRUE(MediaLog::delete_file());
    EXPECT_TRUE(test::read_file(MediaLog::path()).empty());
    MediaLog::set_file_logging(true);
}

} // namespace
} // namespace vz
