#include "platform/media/AudioOutput.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vz {
namespace {

// Ctrl-C and a polite kill belong to the app's main loop, which quits on them; SDL would turn
// them into a quit event that nothing reads, and the app would go on running.
TEST(AudioOutput, OpeningTheDeviceLeavesSigintAndSigtermAlone) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // As a program started from a terminal has them (SDL takes only signals left at that).
    for (const int signal_number : {SIGINT, SIGTERM}) {
        ASSERT_NE(std::signal(signal_number, SIG_DFL), SIG_ERR);
    }
    const auto output = AudioOutput::open(
        48000, 2, [](std::uint8_t* out, int bytes) { std::memset(out, 0, static_cast<std::size_t>(bytes)); });
    ASSERT_TRUE(output);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(::sigaction(signal_number, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal_number;
    }
}

} // namespace
} // namespace vz
