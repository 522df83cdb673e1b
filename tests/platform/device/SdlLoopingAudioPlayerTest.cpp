#include "platform/device/SdlLoopingAudioPlayer.h"

#include "TempDir.h"
#include "platform/ui/Resources.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace vz {
namespace {

bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SdlLoopingAudioPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
};

TEST_F(SdlLoopingAudioPlayerTest, PlaysTheKeepAliveSoundAsOftenAsAsked) {
    const auto path = Resources().path_for("JM.wav");
    ASSERT_TRUE(path);
    auto opened = SdlLoopingAudioPlayer::open(*path);
    ASSERT_TRUE(opened) << opened.error().message;
    SdlLoopingAudioPlayer& player = **opened;
    ASSERT_TRUE(player.prepare_to_play());

    // Played once, the one-second sound ends by itself.
    player.set_number_of_loops(0);
    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.is_playing());
    EXPECT_TRUE(wait_until([&] { return !player.is_playing(); }));

    // Without end it plays until paused; playing again goes on from there.
    player.set_number_of_loops(-1);
    player.set_volume(1.0f);
    ASSERT_TRUE(player.play());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(player.is_playing());
    player.pause();
    EXPECT_FALSE(player.is_playing());
    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.is_playing());
    player.stop();
    EXPECT_FALSE(player.is_playing());
}

// Ctrl-C and a polite kill belong to the app's main loop, which quits on them; SDL would
// turn them into a quit event that nothing reads, and the app would go on running.
TEST_F(SdlLoopingAudioPlayerTest, OpeningTheSoundLeavesSigintAndSigtermAlone) {
    const auto path = Resources().path_for("JM.wav");
    ASSERT_TRUE(path);
    // As a program started from a terminal has them (SDL takes only signals left at that).
    for (const int signal_number : {SIGINT, SIGTERM}) {
        ASSERT_NE(std::signal(signal_number, SIG_DFL), SIG_ERR);
    }
    auto opened = SdlLoopingAudioPlayer::open(*path);
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE((*opened)->prepare_to_play());
    for (const int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(::sigaction(signal_number, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal_number;
    }
}

TEST_F(SdlLoopingAudioPlayerTest, RefusesFilesThatAreNoSixteenBitPcmWav) {
    test::TempDir dir;
    const std::string text = dir.file("text.wav");
    test::write_file(text, "RIFF\x10\0\0\0WAVEjunkjunk");
    std::string eight_bit(
        "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\0\0\0\0", 44);
    const std::string unsigned_bytes = dir.file("eight.wav");
    test::write_file(unsigned_bytes, eight_bit);
    for (const std::string& path : {dir.file("missing.wav"), text, unsigned_bytes}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SdlLoopingAudioPlayer::open(path));
    }
}

} // namespace
} // namespace vz
